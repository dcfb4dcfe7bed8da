// The plan card's model list with its connectivity test (a real request to the gateway).
import { useEffect, useState } from 'react';
import { ChevronDown, ChevronUp, Cpu, Radio } from 'lucide-react';
import type { ModelEntry, Plan } from '../../api/records';
import { useI18n } from '../useI18n';
import { probeGateway } from './gatewayProbe';
import { Button, cx } from './ui';

type TestState = { status: 'testing' } | { status: 'success'; ms: number } | { status: 'unreachable' } | { status: 'notListed'; ms: number };

/**
 * The plan's models as the service sent them. A plan sent without a list shows none and a note that
 * the service sent no list: catalogue models are never passed off as the plan's own.
 */
export function modelsOf(plan: Plan): { models: ModelEntry[]; sample: boolean } {
  const models = Array.isArray(plan.supportedModels) ? plan.supportedModels : [];
  return { models, sample: models.length === 0 };
}

export function ModelList({ plan, gatewayUrl }: { plan: Plan; gatewayUrl: string }) {
  const { t } = useI18n();
  const { models, sample } = modelsOf(plan);
  const [open, setOpen] = useState(false);
  const [tests, setTests] = useState<Record<string, TestState>>({});
  useEffect(() => setTests({}), [plan.id]);

  const resultFor = (id: string, r: Awaited<ReturnType<typeof probeGateway>>): TestState => {
    if (!r.ok) return { status: 'unreachable' };
    return r.models.length === 0 || r.models.includes(id) ? { status: 'success', ms: r.ms } : { status: 'notListed', ms: r.ms };
  };

  const testOne = async (id: string) => {
    setTests((s) => ({ ...s, [id]: { status: 'testing' } }));
    const r = await probeGateway(gatewayUrl, plan.apiKey);
    setTests((s) => ({ ...s, [id]: resultFor(id, r) }));
  };

  const testAll = async () => {
    setTests(Object.fromEntries(models.map((m) => [m.id, { status: 'testing' } as TestState])));
    const r = await probeGateway(gatewayUrl, plan.apiKey);
    for (const m of models) {
      await new Promise((resolve) => setTimeout(resolve, 160));
      setTests((s) => ({ ...s, [m.id]: resultFor(m.id, r) }));
    }
  };

  const statusText = (m: ModelEntry) => {
    const s = tests[m.id];
    if (s?.status === 'testing') return { text: t('cockpit.planModels.testing'), tone: 'text-amber-500' };
    if (s?.status === 'success') return { text: t('cockpit.planModels.fast', { ms: s.ms }), tone: 'text-emerald-600 dark:text-emerald-400' };
    if (s?.status === 'notListed') return { text: t('cockpit.planModels.notListed'), tone: 'text-amber-600 dark:text-amber-400' };
    if (s?.status === 'unreachable') return { text: t('cockpit.planModels.unreachable'), tone: 'text-rose-600 dark:text-rose-400' };
    if (m.latencyMs) return { text: t('cockpit.planModels.available', { ms: m.latencyMs }), tone: 'text-emerald-600 dark:text-emerald-400' };
    return { text: t('cockpit.planModels.ready'), tone: 'text-slate-400' };
  };

  // a node count is shown only when the service measured one
  const nodes = Number(plan.nodeCount) > 0 ? Number(plan.nodeCount) : 0;
  return (
    <div className="mt-4 rounded-xl border border-border bg-slate-50/60 p-3 dark:bg-slate-900/40" data-testid="model-list">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div className="flex items-center gap-2 text-sm font-semibold text-slate-700 dark:text-slate-200">
          <Cpu className="h-4 w-4 text-violet-500" />
          {t('cockpit.plansView.supportedModels')} ({models.length})
          {nodes > 0 ? (
            <span className="rounded-full bg-violet-100 px-2 py-0.5 text-[10px] font-bold text-violet-700 dark:bg-violet-500/15 dark:text-violet-300" data-testid="model-nodes">
              {t('cockpit.planModels.nodes', { count: nodes })}
            </span>
          ) : null}
        </div>
        <div className="flex items-center gap-2">
          {open && models.length > 0 ? (
            <Button small tone="soft" title={t('cockpit.planModels.testAllTooltip')} onClick={() => void testAll()}>
              <Radio className="h-3.5 w-3.5" />
              {t('cockpit.planModels.testAll')}
            </Button>
          ) : null}
          <Button small tone="ghost" onClick={() => setOpen((v) => !v)}>
            {open ? <ChevronUp className="h-3.5 w-3.5" /> : <ChevronDown className="h-3.5 w-3.5" />}
            {open ? t('cockpit.planModels.collapse') : t('cockpit.planModels.expandAll', { count: models.length })}
          </Button>
        </div>
      </div>
      {sample ? <p className="mt-1 text-[11px] text-slate-400" data-testid="model-list-none">{t('cockpit.planModels.sampleNote')}</p> : null}
      {!open ? (
        <div className="mt-2 flex flex-wrap gap-1.5">
          {models.map((m) => (
            <span key={m.id} className="rounded-md border border-border bg-white px-2 py-0.5 text-[11px] text-slate-600 dark:bg-slate-900 dark:text-slate-300">
              {m.name}
            </span>
          ))}
        </div>
      ) : (
        <ul className="mt-2 divide-y divide-border">
          {models.map((m) => {
            const s = statusText(m);
            return (
              <li key={m.id} className="flex flex-wrap items-center justify-between gap-2 py-2 text-xs">
                <div className="min-w-0">
                  <div className="font-semibold text-slate-800 dark:text-slate-100">{m.name}</div>
                  <div className="text-slate-400">
                    {m.provider} · {t('cockpit.planModels.context', { ctx: m.contextWindow || '128K' })} · {t('cockpit.planModels.directLine')}
                  </div>
                </div>
                <div className="flex items-center gap-2">
                  <span className={cx('font-medium tabular-nums', s.tone)}>{s.text}</span>
                  <Button small tone="ghost" disabled={tests[m.id]?.status === 'testing'} onClick={() => void testOne(m.id)}>
                    {t('cockpit.planModels.testOne')}
                  </Button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
