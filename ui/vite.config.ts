import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { workerOptions } from './vite.worker.js';
import { dependencyPatches } from './vite.dependency-patches.js';
import { TEST_BUDGET_MS } from './src/testing/timeBudgets';

export default defineConfig({
  plugins: [react(), dependencyPatches()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
    // No preload links for lazily loaded chunks: the web view does not hand a
    // preloaded module to the import that follows, so each one was fetched
    // twice. The imports fetch what they need once.
    modulePreload: false,
  },
  worker: workerOptions,
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    testTimeout: TEST_BUDGET_MS,
    hookTimeout: TEST_BUDGET_MS,
    // One worker per core available to the run (the runner's default leaves
    // one idle, which on a two-core machine is half of it), in threads, which
    // start cheaper than processes. Much of a file's time is setting up its
    // page environment and loading its modules, which a second worker
    // overlaps.
    pool: 'threads',
    maxWorkers: '100%',
    // The source editor's Markdown parser and the language that imports it
    // run through the build's changes to packages (vite.dependency-patches.ts),
    // as the app has them.
    server: { deps: { inline: [/@lezer[\\/]markdown/, /@codemirror[\\/]lang-markdown/] } },
  },
});
