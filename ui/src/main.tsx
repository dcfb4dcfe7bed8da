import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import { getLocale, loadLocale, preloadLocales } from './i18n';
import { App } from './views/App';

async function start(): Promise<void> {
  // Load the stored language before the first paint so the page never flashes another one.
  await loadLocale(getLocale());
  const root = document.getElementById('root');
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  setTimeout(() => void preloadLocales(), 2000);
}

void start();
