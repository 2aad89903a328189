import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // The native program embeds build/ and serves it from the web view's own
    // scheme; every unknown address falls back to index.html and the client
    // router decides what to show.
    adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html' }),
    appDir: 'app',
    // Absolute "/app/..." addresses: the embedded table is keyed by them.
    paths: { relative: false },
    version: { name: '1.0.2' },
    output: { bundleStrategy: 'single' },
  },
};

export default config;
