import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { workerOptions } from './vite.worker.js';
import { TEST_BUDGET_MS } from './src/testing/timeBudgets';

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
    // No <link rel="modulepreload"> for lazily loaded chunks: the web view
    // does not hand a preloaded module to the import that follows it, so every
    // chunk would be fetched twice. Its imports are found as it is parsed, and
    // our files come from memory. (CSS of those chunks still loads with them.)
    modulePreload: false,
  },
  worker: workerOptions,
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    testTimeout: TEST_BUDGET_MS,
    hookTimeout: TEST_BUDGET_MS,
  },
});
