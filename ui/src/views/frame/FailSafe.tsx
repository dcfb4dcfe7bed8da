// One part of the window that fails to render shows a small error panel in its place instead of
// taking its neighbours down, and tries again when its inputs change.
import { Component, type ReactNode } from 'react';
import { translate } from '../../i18n';

interface Props {
  /** Names the part in the console and on the panel's data attribute. */
  name: string;
  /** The part renders again once any of these changes (compared one by one with Object.is). */
  resetKeys: readonly unknown[];
  children: ReactNode;
  /** Overlays float: their panel is a small card in a corner rather than a block in the flow. */
  floating?: boolean;
}

interface State {
  error: string | null;
  keys: readonly unknown[];
}

const changed = (a: readonly unknown[], b: readonly unknown[]) => a.length !== b.length || a.some((v, i) => !Object.is(v, b[i]));

export class FailSafe extends Component<Props, State> {
  override state: State = { error: null, keys: this.props.resetKeys };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error.message || error.name : String(error) };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (!changed(props.resetKeys, state.keys)) return null;
    return { keys: props.resetKeys, error: null };
  }

  override componentDidCatch(error: unknown) {
    console.error(`${this.props.name} failed to render:`, error);
  }

  override render() {
    if (this.state.error === null) return this.props.children;
    const place = this.props.floating ? 'fixed bottom-10 left-4 z-[80] max-w-sm shadow-lg' : 'm-4';
    return (
      <div role="alert" data-failsafe={this.props.name} className={`${place} rounded-xl border border-rose-200 bg-rose-50 px-4 py-3 text-xs text-rose-700 dark:border-rose-500/30 dark:bg-rose-950/80 dark:text-rose-200`}>
        <div className="font-semibold">{translate('cockpit.frame.partFailed')}</div>
        <div className="mt-1 break-words opacity-80">{this.state.error}</div>
      </div>
    );
  }
}
