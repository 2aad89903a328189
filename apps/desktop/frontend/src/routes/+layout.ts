// The page runs only inside the web view: no server-side rendering, and the
// static build serves every address through the index.html fallback.
export const ssr = false;
export const prerender = false;
