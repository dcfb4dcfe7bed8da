// Small rules the launch views show: the plan a modal uses, source badges, the provider id that
// injection writes, the preview's clock.
import type { Plan } from '../../api/records';
import { firstTextPlan, isImagePlan } from '../../store/launch';

/** The launch modal's plan: the selected plan unless it is an image plan, else the first text plan, else the first plan. */
export function launchModalPlan(selected: Plan | null, plans: readonly Plan[]): Plan | null {
  if (selected && !isImagePlan(selected)) return selected;
  return firstTextPlan(plans) ?? plans[0] ?? null;
}

/** The dictionary key of a card's source badge, or null for sources without one. */
export function sourceBadgeKey(source: string): string | null {
  switch (source) {
    case 'running_process':
      return 'cockpit.clientModal.sourceRunning';
    case 'desktop_shortcut':
      return 'cockpit.clientModal.sourceShortcut';
    case 'custom':
      return 'cockpit.clientModal.sourceCustom';
    case 'standard_path':
      return 'cockpit.clientModal.sourceStandard';
    default:
      return null;
  }
}

const RESERVED = new Set(['openai', 'ollama', 'lmstudio', 'amazon_bedrock']);

/** The provider id written into client files for a brand id (the native half's rule). */
export function sanitizeProviderId(brandId: string | null | undefined): string {
  const trimmed = String(brandId ?? '').trim();
  if (!trimmed) return 'vornic_ai';
  let out = '';
  let lastSeparator = false;
  for (const ch of trimmed) {
    if (/^[A-Za-z0-9]$/.test(ch)) {
      out += ch.toLowerCase();
      lastSeparator = false;
    } else if (!lastSeparator) {
      out += '_';
      lastSeparator = true;
    }
  }
  out = out.replace(/^_+|_+$/g, '');
  if (!out) return 'vornic_ai';
  return RESERVED.has(out) ? `provider_${out}` : out;
}

/** The current UTC time as "YYYY-MM-DD HH:MM". */
export function utcClock(now: Date = new Date()): string {
  return now.toISOString().slice(0, 16).replace('T', ' ');
}

/** The default text model of the image guide: the first model of the first other text plan, else of the first plan. */
export function defaultTextModel(plan: Plan, plans: readonly Plan[]): string {
  const other = plans.find((p) => p.id !== plan.id && (p.modality === 'text' || !String(p.id).includes('image')));
  return (other ?? plans[0])?.supportedModels?.[0]?.id ?? '';
}
