// The root view: title bar, sidebar beside the current view, status bar, support button, overlays
// and the toast. Each tab's view and each overlay loads on demand from the view registry.
import { Component, Suspense, useEffect, type ReactNode } from 'react';
import { useAppStore } from '../../store/context';
import { OVERLAYS, TAB_VIEWS } from '../registry';
import { Sidebar } from '../Sidebar';
import { StatusBar } from '../StatusBar';
import { TitleBar } from '../TitleBar';
import { rememberTab } from './navigation';
import { PendingView } from './PendingView';
import { SupportButton } from './SupportButton';
import { ToastCard } from './ToastCard';

/** Keeps one failing view from taking the whole window down. */
class ViewBoundary extends Component<{ children: ReactNode; name: string }, { failed: boolean }> {
  override state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  override componentDidCatch(error: unknown) {
    console.error(`view ${this.props.name} failed:`, error);
  }
  override render() {
    return this.state.failed ? null : this.props.children;
  }
}

function MainArea() {
  const { activeTab } = useAppStore();
  useEffect(() => rememberTab(activeTab), [activeTab]);
  const View = TAB_VIEWS[activeTab];
  return (
    <main
      data-testid="main-area"
      className="relative min-w-0 flex-1 overflow-y-auto bg-gradient-to-br from-slate-50 via-white to-violet-50/40 px-8 py-6 dark:from-slate-950 dark:via-slate-950 dark:to-violet-950/30"
    >
      {View ? (
        <ViewBoundary key={activeTab} name={activeTab}>
          <Suspense fallback={null}>
            <View />
          </Suspense>
        </ViewBoundary>
      ) : (
        <PendingView tab={activeTab} />
      )}
    </main>
  );
}

export function Root() {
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
        <ViewBoundary key={i} name={`overlay ${i}`}>
          <Suspense fallback={null}>
            <Overlay />
          </Suspense>
        </ViewBoundary>
      ))}
      <ToastCard />
    </div>
  );
}
