// One self-contained page: the engine serves ui.html as a single file, with no other assets.
import { defineConfig } from 'vite';
import { viteSingleFile } from 'vite-plugin-singlefile';

export default defineConfig({
  plugins: [viteSingleFile({ removeViteModuleLoader: true })],
  build: {
    target: 'es2022',
    rollupOptions: { input: 'ui.html' },
    reportCompressedSize: false,
  },
  logLevel: 'warn',
});
