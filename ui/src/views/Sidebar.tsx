import { Activity, Bell, ChartColumn, Moon, Package, ReceiptText, Settings, ShoppingBag, Sun, type LucideIcon } from 'lucide-react';
import { BrandMark } from './Logo';
import { useI18n } from './useI18n';

import { useAppStore } from '../store/context';
import { useUnreadNoticeCount } from './frame/useNoticeBadge';

export type SidebarTab = 'plans' | 'shop' | 'transactions' | 'analytics' | 'notifications' | 'requests' | 'settings';

export const SIDEBAR_ITEMS: ReadonlyArray<{ id: SidebarTab; icon: LucideIcon }> = [
  { id: 'plans', icon: Package },
  { id: 'shop', icon: ShoppingBag },
  { id: 'transactions', icon: ReceiptText },
  { id: 'analytics', icon: ChartColumn },
  { id: 'notifications', icon: Bell },
  { id: 'requests', icon: Activity },
  { id: 'settings', icon: Settings },
];

export function Sidebar() {
  const { activeTab, setActiveTab: onSelect, theme, toggleDarkMode: onToggleTheme, plans } = useAppStore();
  const planCount = plans.length;
  const unreadCount = useUnreadNoticeCount();
  const { t } = useI18n();
  const themeLabel = theme === 'dark' ? t('cockpit.sidebar.switchToLight') : t('cockpit.sidebar.switchToDark');
  return (
    <nav className="glass z-20 flex w-[68px] shrink-0 flex-col items-center border-y-0 border-l-0 py-3">
      <button type="button" onClick={() => onSelect('plans')} className="mb-4 rounded-xl p-1 transition hover:scale-105" title={t('cockpit.sidebar.cockpit')}>
        <BrandMark size={34} className="drop-shadow-md" />
      </button>
      <div className="flex flex-1 flex-col items-center gap-1.5">
        {SIDEBAR_ITEMS.map(({ id, icon: Icon }) => {
          const active = activeTab === id;
          const label = t(`cockpit.sidebar.${id}`);
          const tooltip =
            id === 'notifications' && unreadCount > 0
              ? `${label} (${t('cockpit.notifications.unreadCount', { count: unreadCount })})`
              : label;
          return (
            <button
              key={id}
              type="button"
              title={tooltip}
              aria-label={label}
              aria-current={active ? 'page' : undefined}
              onClick={() => onSelect(id)}
              className={`group relative flex h-11 w-11 items-center justify-center rounded-xl transition ${
                active
                  ? 'bg-gradient-to-br from-violet-600 to-purple-600 text-white shadow-lg shadow-violet-500/30'
                  : 'text-slate-500 hover:bg-slate-100 hover:text-violet-600 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-violet-300'
              }`}
            >
              <Icon className="h-[19px] w-[19px]" strokeWidth={active ? 2.2 : 1.9} />
              {id === 'plans' && planCount > 0 && (
                <span data-testid="plan-count" className="absolute -right-0.5 -top-0.5 min-w-4 rounded-full bg-violet-500 px-1 text-[9px] font-bold leading-4 text-white ring-2 ring-white dark:ring-slate-900">
                  {planCount}
                </span>
              )}
              {id === 'notifications' && unreadCount > 0 && (
                <span data-testid="unread-dot" className="absolute right-2 top-2 h-2 w-2 rounded-full bg-rose-500 ring-2 ring-white dark:ring-slate-900" />
              )}
              <span className="pointer-events-none absolute left-full ml-3 hidden whitespace-nowrap rounded-md bg-slate-900 px-2 py-1 text-xs font-medium text-white shadow-lg group-hover:block dark:bg-slate-700">
                {label}
              </span>
            </button>
          );
        })}
      </div>
      <button
        type="button"
        onClick={onToggleTheme}
        title={themeLabel}
        aria-label={themeLabel}
        className="flex h-10 w-10 items-center justify-center rounded-xl text-slate-500 transition hover:bg-slate-100 hover:text-amber-500 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-amber-300"
      >
        {theme === 'dark' ? <Sun className="h-[18px] w-[18px]" /> : <Moon className="h-[18px] w-[18px]" />}
      </button>
    </nav>
  );
}
