import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import { getLocale, loadLocale, preloadLocales, subscribe } from './i18n';
import { getWindowStore } from './store/AppStoreProvider';
import { App } from './views/App';

function syncDocumentLanguage(): void {
  document.documentElement.lang = getLocale();
}

async function start(): Promise<void> {
  // Load the stored language before the first paint so the page never flashes another one.
  await loadLocale(getLocale());
  syncDocumentLanguage();
  subscribe(syncDocumentLanguage);
  // The store is created before the first render: it applies the cached portal brand
  // ("hx_client_brand_cache") so the heading never shows the built-in brand first.
  const store = getWindowStore();
  const root = document.getElementById('root');
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <App store={store} />
    </StrictMode>,
  );
  setTimeout(() => void preloadLocales(), 2000);
}

void start();
