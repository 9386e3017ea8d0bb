import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { workerOptions } from './vite.worker.js';

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
  },
  worker: workerOptions,
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    // Budgets for a loaded two-core machine: the heaviest tests build real
    // editors over long documents, which takes seconds there. A test that
    // finishes returns at once; only a stuck one waits this long.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
