// What the shop shows while the service's plan list is not there yet.
import { useState } from 'react';
import { useAppStore } from '../../store/context';
import { Button } from '../plans/ui';
import { useI18n } from '../useI18n';

/**
 * Until the service's plan list has arrived, what is known about it: loading, or why it could not be
 * loaded with a retry. Null once it is there (the offers are then the service's own).
 */
export function OffersPending() {
  const store = useAppStore();
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  if (store.storePlansLoaded) return null;
  const retry = () => {
    setBusy(true);
    void store.loadPublicPlans().finally(() => setBusy(false));
  };
  return (
    <div data-testid="offers-pending" className="rounded-2xl border border-dashed border-border px-4 py-10 text-center text-sm text-slate-500 dark:text-slate-400">
      {store.storePlansError && !busy ? (
        <>
          <p role="alert" className="break-words text-rose-600 dark:text-rose-400">
            {t('cockpit.ownTexts.offersFailed', { reason: store.storePlansError })}
          </p>
          <Button className="mx-auto mt-3" onClick={retry} data-testid="offers-retry">
            {t('cockpit.ownTexts.offersRetry')}
          </Button>
        </>
      ) : (
        <p>{t('cockpit.ownTexts.offersLoading')}</p>
      )}
    </div>
  );
}
