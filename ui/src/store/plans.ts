// Plan actions that are not money: the default plan, key reset, the trial grant, dismissing an
// expired plan and the sample plan sets.
import { resolveGatewayUrl } from '../api/client';
import * as cloud from '../api/endpoints';
import { StorageKeys, writeItem } from '../api/storage';
import { translate } from '../i18n';
import { messageOf, showAlert } from './alerts';
import { countdownEnds } from './clock';
import { samplePlans } from './defaults';
import { maskKey, setGatewayPlanKey } from './gateway';
import { fetchTransactions, loadUserSubscriptions } from './account';
import { refreshQuotaTray } from './quota';
import { pushGatewayPlans } from './proxy';
import type { DemoScenario, StoreApi } from './types';

export function setDefaultPlan(api: StoreApi, planId: string): void {
  writeItem(StorageKeys.defaultPlanId, planId);
  const plans = api.getState().plans.map((p) => ({ ...p, active: p.id === planId }));
  api.setState({ defaultPlanId: planId, plans });
  const chosen = plans.find((p) => p.id === planId);
  if (chosen?.apiKey) setGatewayPlanKey(api, chosen.apiKey, resolveGatewayUrl());
  refreshQuotaTray(api);
  void pushGatewayPlans(api);
}

export function dismissExpiredPlan(api: StoreApi, planId: string): void {
  api.setState((st) => ({ plans: st.plans.filter((p) => p.id !== planId) }));
}

// a failure that carries no text of its own still reads in the page's language
const errorOrUnknown = (error: unknown) => messageOf(error, translate('cockpit.ownTexts.unknownReason'));

export async function resetPlanApiKey(api: StoreApi, planId: string): Promise<string | null> {
  try {
    const answer = await cloud.resetSubscriptionKey(planId);
    const key = answer?.new_api_key;
    if (!key) return null;
    api.setState((st) => ({
      plans: st.plans.map((p) => (p.id === planId ? { ...p, apiKey: key } : p)),
      selectedPlanForApiKey:
        st.selectedPlanForApiKey?.id === planId ? { ...st.selectedPlanForApiKey, apiKey: key } : st.selectedPlanForApiKey,
      gateway: { ...st.gateway, virtualApiKey: key, maskedKey: maskKey(key) },
    }));
    void pushGatewayPlans(api);
    return key;
  } catch (error) {
    showAlert(translate('cockpit.alerts.resetKeyFailed', undefined, { error: errorOrUnknown(error) }));
    return null;
  }
}

export async function quickGrantTrialPlan(api: StoreApi): Promise<boolean> {
  api.setState({ isLoadingPlans: true });
  try {
    await cloud.grantSubscription('plan_day_pass');
    await loadUserSubscriptions(api);
    void fetchTransactions(api);
    return true;
  } catch (error) {
    showAlert(translate('cockpit.alerts.trialGrantFailed', undefined, { error: errorOrUnknown(error) }));
    return false;
  } finally {
    api.setState({ isLoadingPlans: false });
  }
}

export function setDemoScenario(api: StoreApi, scenario: DemoScenario): void {
  const plans = samplePlans(scenario);
  api.setState({ demoScenario: scenario, plans, countdownEnds: countdownEnds(plans, Date.now()) });
}
