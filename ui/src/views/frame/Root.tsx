// The root view: title bar, sidebar beside the current view, status bar, support button, overlays
// and the toast. Each tab's view and each overlay loads on demand from the view registry.
import { Suspense, useEffect } from 'react';
import { useAppStore } from '../../store/context';
import { OVERLAYS, TAB_VIEWS } from '../registry';
import { Sidebar } from '../Sidebar';
import { StatusBar } from '../StatusBar';
import { TitleBar } from '../TitleBar';
import { FailSafe } from './FailSafe';
import { rememberTab } from './navigation';
import { PendingView } from './PendingView';
import { SupportButton } from './SupportButton';
import { ToastCard } from './ToastCard';


function MainArea() {
  const store = useAppStore();
  const { activeTab } = store;
  useEffect(() => rememberTab(activeTab), [activeTab]);
  const View = TAB_VIEWS[activeTab];
  return (
    <main
      data-testid="main-area"
      className="relative min-w-0 flex-1 overflow-y-auto bg-gradient-to-br from-slate-50 via-white to-violet-50/40 px-8 py-6 dark:from-slate-950 dark:via-slate-950 dark:to-violet-950/30"
    >
      {View ? (
        <FailSafe key={activeTab} name={`view ${activeTab}`} resetKeys={[store]}>
          <Suspense fallback={null}>
            <View />
          </Suspense>
        </FailSafe>
      ) : (
        <PendingView tab={activeTab} />
      )}
    </main>
  );
}

export function Root() {
  const store = useAppStore();
  return (
    <div className="flex h-full flex-col bg-background text-foreground">
      <TitleBar />
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <MainArea />
      </div>
      <StatusBar />
      <SupportButton />
      {OVERLAYS.map((Overlay, i) => (
        // a group's own overlays each fail on their own inside it; this catches the group's frame
        <FailSafe key={i} name={`overlay group ${i}`} resetKeys={[store]} floating>
          <Suspense fallback={null}>
            <Overlay />
          </Suspense>
        </FailSafe>
      ))}
      <ToastCard />
    </div>
  );
}
