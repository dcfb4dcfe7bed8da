import { Headset } from 'lucide-react';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';

export function SupportButton() {
  const { setIsContactModalOpen } = useAppStore();
  const { t } = useI18n();
  return (
    <button
      type="button"
      title={t('cockpit.support.floatingHoverTip')}
      onClick={() => setIsContactModalOpen(true)}
      className="fixed bottom-10 right-5 z-40 flex items-center gap-2 rounded-full bg-slate-900 px-4 py-2.5 text-xs font-semibold text-white shadow-xl shadow-slate-900/20 transition hover:-translate-y-0.5 hover:bg-violet-600 dark:bg-violet-600 dark:hover:bg-violet-500"
    >
      <Headset className="h-4 w-4" />
      {t('cockpit.support.floatingTitle')}
    </button>
  );
}
