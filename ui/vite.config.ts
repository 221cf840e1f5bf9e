import { defineConfig } from 'vitest/config';

// The bundle is served from the root of its origin (the window's custom
// scheme or the loopback server), so asset paths are absolute and every
// route path can load the same document.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The document is read from memory inside the program: no source maps
    // to ship, and one predictable set of files.
    sourcemap: false,
    assetsInlineLimit: 0,
    rollupOptions: {
      onwarn(warning, warn) {
        // Libraries marked for React server components say "use client";
        // that means nothing to a bundle that only runs in the page.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // Tests drive whole screens through user events; on a machine busy with
    // builds some take longer than the 5 s default without being stuck.
    testTimeout: 20_000,
  },
});
