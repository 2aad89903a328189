import type { Reroute } from '@sveltejs/kit';

// The start page is also reachable as /index.html; both show the editor.
export const reroute: Reroute = ({ url }) => (url.pathname === '/index.html' ? '/' : undefined);
