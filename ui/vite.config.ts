import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The core embeds ui/dist as exactly four files (index.html, one script bundle,
// one style sheet, logo.png), so the build must not split code, emit source
// maps or copy anything else.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  test: {
    globals: true,
    environment: 'jsdom',
    setupFiles: ['./src/testing/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    silent: 'passed-only',
    // CI machines may have two cores; a page test that renders a whole page can take seconds there.
    testTimeout: 20000,
  },
});
