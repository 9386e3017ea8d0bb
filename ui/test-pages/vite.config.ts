// Builds the test-only editor page used by the browser tests and the editor
// benchmark. It is never part of the shipped interface.
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { workerOptions } from '../vite.worker.js';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  plugins: [react()],
  worker: workerOptions,
  base: './',
  logLevel: 'warn',
  build: {
    target: 'es2022',
    emptyOutDir: true,
    chunkSizeWarningLimit: 8192,
    rollupOptions: { input: fileURLToPath(new URL('./editor.html', import.meta.url)) },
  },
});
