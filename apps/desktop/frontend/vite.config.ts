import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  // Component tests mount the client build of Svelte.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  build: {
    // The page runs only in the WebKitGTK web view of the desktop program.
    target: 'es2022',
    reportCompressedSize: false,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // A test's first dynamic import transforms its module graph; on a loaded
    // machine that alone can take longer than the default five seconds.
    testTimeout: 20_000,
  },
});
