/// <reference types="vitest/config" />
import { defineConfig, loadEnv } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, process.cwd(), 'VITE_');
  // A release reads ui/.env.production; refuse to build one that still names the placeholder hosts.
  if (mode === 'production') {
    const left = Object.entries(env).filter(([name, value]) => name !== 'VITE_GATEWAY_DENY_LIST' && /relay-service\.example/.test(value));
    if (left.length > 0) {
      throw new Error(`ui/.env.production still has placeholder hosts (${left.map(([n]) => n).join(', ')}): fill in the service's hosts`);
    }
  }
  return {
    // Relative asset URLs: the desktop shell serves dist/ from its own scheme (vornic://app/...).
    base: './',
    plugins: [react(), tailwindcss()],
    build: {
      outDir: 'dist',
      assetsInlineLimit: 4096,
      chunkSizeWarningLimit: 600,
    },
    server: {
      port: 5173,
      // During development the page talks to its own origin; forward the API to the cloud host.
      proxy: env.VITE_PRIMARY_API_HOST
        ? { '/api': { target: env.VITE_PRIMARY_API_HOST, changeOrigin: true } }
        : undefined,
    },
    test: {
      environment: 'jsdom',
      include: ['src/**/*.test.{ts,tsx}'],
      restoreMocks: true,
      // Rendering tests on a loaded two-core CI machine can take several seconds each.
      testTimeout: 30000,
      // A fixed zone east of Greenwich so date formatting is checked against known local times.
      env: { TZ: 'Asia/Shanghai' },
    },
  };
});
