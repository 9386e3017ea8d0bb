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
  },
  worker: workerOptions,
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    testTimeout: TEST_BUDGET_MS,
    hookTimeout: TEST_BUDGET_MS,
  },
});
