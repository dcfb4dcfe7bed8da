// The page's root: the store's provider around the frame.
import { AppStoreProvider } from '../store/AppStoreProvider';
import type { AppStoreHandle } from '../store/createStore';
import { applyThemeClass } from '../store/createStore';
import { Root } from './frame/Root';

export { applyThemeClass as applyTheme };

export function App({ store, services }: { store?: AppStoreHandle; services?: boolean } = {}) {
  return (
    <AppStoreProvider store={store} services={services}>
      <Root />
    </AppStoreProvider>
  );
}
