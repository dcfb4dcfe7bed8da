// The store's starting values: the guest account, the built-in client cards, plan-store offers,
// sample skills, diagnostic items and the sample plan sets.
import type { Plan, StorePlan } from '../api/records';
import type { ClientId } from '../bridge/native';
import { brand } from '../i18n/brand';
import type { ClientCard, DemoScenario, DiagnosticItem, Skill, User } from './types';

export function guestUser(): User {
  return {
    id: '',
    email: '',
    username: 'Guest',
    avatarUrl: '',
    token: '',
    virtualApiKey: '',
    membershipLevel: 'FREE',
    expireTimestamp: 0,
    balance: 0,
    isLoggedIn: false,
  };
}

/** The part of an e-mail before the at sign. */
export function usernameOf(email: string): string {
  const at = email.indexOf('@');
  return at >= 0 ? email.slice(0, at) : email;
}

const CARD_TEXT: Record<ClientId, { name: string; shortDesc: (b: string) => string; downloadUrl: string }> = {
  codex: {
    name: 'Codex Desktop',
    shortDesc: () => 'OpenAI 官方编程智能体，免登录直连专线',
    downloadUrl: 'https://developers.openai.com/codex',
  },
  claude: {
    name: 'Claude Desktop',
    shortDesc: () => 'Anthropic 官方桌面客户端，一键接入中转专线',
    downloadUrl: 'https://claude.ai/download',
  },
  opencode: {
    name: 'OpenCode Desktop',
    shortDesc: (b) => `开源终端编程助手，自动写入 ${b} 供应商配置`,
    downloadUrl: 'https://opencode.ai/download',
  },
  hermes: {
    name: 'Hermes Desktop',
    shortDesc: () => 'Hermes Agent 智能体，自动注入网关与模型列表',
    downloadUrl: 'https://hermes-agent.nousresearch.com',
  },
  clawbot: {
    name: 'OpenClaw Desktop',
    shortDesc: (b) => `OpenClaw 个人助理，使用 ${b} 专线模型`,
    downloadUrl: 'https://openclaw.ai',
  },
  'claude-code': {
    name: 'Claude Code',
    shortDesc: (b) => `Anthropic 官方终端编程智能体，自动写入 ${b} 网关与套餐模型`,
    downloadUrl: 'https://www.npmjs.com/package/@anthropic-ai/claude-code',
  },
};

export const CLIENT_ORDER: readonly ClientId[] = ['codex', 'claude', 'opencode', 'hermes', 'clawbot', 'claude-code'];

/**
 * The six cards before detection answers: nothing known yet (no install state, version or path),
 * shown as "detecting" with launch disabled.
 */
export function builtInClients(brandName: string = brand.brandName): ClientCard[] {
  return CLIENT_ORDER.map((id) => ({
    id,
    name: CARD_TEXT[id].name,
    shortDesc: CARD_TEXT[id].shortDesc(brandName),
    iconType: id,
    installed: false,
    isRunning: false,
    installPath: '',
    version: '',
    configPath: '',
    source: '',
    injected: false,
    downloadUrl: CARD_TEXT[id].downloadUrl,
    boundPlanId: '',
    lastLaunchTime: '',
    detection: 'detecting' as const,
  }));
}

function offer(
  id: string,
  periodType: StorePlan['periodType'],
  category: StorePlan['category'],
  tier: StorePlan['tier'],
  price: string,
  period: string,
  badge: string,
  recommended: boolean,
  name: string,
  nameEn: string,
  desc: string,
  descEn: string,
  features: string[],
  featuresEn: string[],
): StorePlan {
  return {
    id,
    name,
    name_en: nameEn,
    tier,
    periodType,
    category,
    price,
    period,
    badge,
    badge_en: badge,
    recommended,
    desc,
    desc_en: descEn,
    features,
    features_en: featuresEn,
  };
}

/** Offers shown until the cloud's public plans arrive. */
export function builtInStorePlans(): StorePlan[] {
  return [
    offer('sub_plan_dual_monthly', 'month', 'month', 'PRO_5H', '$20.00', '/ 月', '最受欢迎', true,
      '双引擎旗舰月卡', 'Dual-Engine Monthly', 'GPT 与 Claude 双模型专线，5 小时滑动配额持续刷新', 'GPT and Claude on one dedicated line, 5-hour sliding quota',
      ['GPT / Claude 全系模型', '5 小时滑动配额', '每周与每月额度池'], ['All GPT / Claude models', '5-hour sliding quota', 'Weekly and monthly pools']),
    offer('sub_plan_gpt4o_weekly', 'week', 'week', 'PRO_5H', '$7.00', '/ 周', '冲刺周卡', false,
      '冲刺周卡', 'Sprint Weekly', '一周高强度编程冲刺', 'A week of intensive coding',
      ['7 天有效', '5 小时滑动配额'], ['Valid 7 days', '5-hour sliding quota']),
    offer('sub_plan_claude37_daily', 'day', 'day', 'PRO_5H', '$2.00', '/ 天', '极速体验', false,
      '极速天卡', 'Express Day Pass', '24 小时极速体验', '24 hours to try it out',
      ['24 小时有效', '全系文本模型'], ['Valid 24 hours', 'All text models']),
    offer('sub_plan_deepseek_monthly', 'month', 'month', 'PRO_5H', '$15.00', '/ 月', 'pro旗舰', false,
      'DeepSeek 旗舰月卡', 'DeepSeek Monthly', '国产大模型高速专线', 'A fast line to DeepSeek models',
      ['DeepSeek 全系模型', '5 小时滑动配额'], ['All DeepSeek models', '5-hour sliding quota']),
    offer('store_plan_unlimited', 'month', 'enterprise', 'UNLIMITED', '$200.00', '/ 月', '企业首选', false,
      '企业无限版', 'Enterprise Unlimited', '企业级高并发专属通道', 'High-concurrency enterprise channel',
      ['不限滑动配额', '专属节点'], ['No sliding quota', 'Dedicated nodes']),
    offer('store_plan_team', 'month', 'enterprise', 'UNLIMITED', '$500.00', '/ 月', '团队利器', false,
      '团队协作版', 'Team Edition', '团队共享额度与集中管理', 'Shared quota and central management',
      ['团队共享额度', '成员管理'], ['Shared team quota', 'Member management']),
    offer('store_plan_boost', 'addon', 'addon', 'PRO_5H', '$2.00', '/ 次', '即买即用', false,
      '配额加速包', 'Quota Boost', '立即恢复一次 5 小时配额', 'Refill the 5-hour window once',
      ['即时生效'], ['Takes effect at once']),
    offer('store_plan_mega_pack', 'addon', 'addon', 'UNLIMITED', '$10.00', '/ 包', '大容量包', false,
      '超大容量包', 'Mega Pack', '大容量附加额度', 'A large add-on quota',
      ['大容量附加额度'], ['Large add-on quota']),
  ];
}

export function builtInSkills(): Skill[] {
  const all: ClientId[] = [...CLIENT_ORDER];
  const mk = (id: string, name: string, description: string, targetClients: ClientId[], mountedClients: ClientId[]): Skill => ({
    id,
    name,
    description,
    targetClients,
    mountedClients,
  });
  return [
    mk('skill-image', 'AI 生图', '在客户端内直接生成图片', all, ['codex']),
    mk('skill-web-search', '联网搜索', '检索最新网页资料', all, []),
    mk('skill-pdf', 'PDF 解析', '读取并总结 PDF 文档', ['codex', 'claude'], []),
    mk('skill-git', 'Git 助手', '生成提交说明与代码审查', ['codex', 'opencode'], ['opencode']),
    mk('skill-sql', 'SQL 助手', '编写与解释数据库查询', ['codex', 'claude', 'hermes'], []),
    mk('skill-translate', '文档翻译', '多语言技术文档翻译', all, []),
  ];
}

export function builtInDiagnostics(): DiagnosticItem[] {
  const stem: Record<string, string> = {
    'diag-port': 'itemPort',
    'diag-local': 'itemLocal',
    'diag-config': 'itemConfig',
    'diag-network': 'itemNetwork',
    'diag-quota': 'itemQuota',
  };
  return ['diag-port', 'diag-local', 'diag-config', 'diag-network', 'diag-quota'].map((id) => ({
    id,
    title: `cockpit.diagnostics.${stem[id]}Title`,
    description: `cockpit.diagnostics.${stem[id]}Desc`,
    status: 'idle' as const,
    fixable: true,
  }));
}

// ------------------------------------------------------------------ sample plan sets

function samplePlan(
  id: string,
  planName: string,
  tagLabel: string,
  periodType: Plan['periodType'],
  opts: { expired?: boolean; usedPercent?: number; countdown?: number; daysLeft?: number; end?: string; key: string },
): Plan {
  const used = opts.usedPercent ?? 0;
  const maxTokens = 20_000_000;
  const usedTokens = Math.round((maxTokens * used) / 100);
  const quotaUsd = periodType === 'day' ? 4 : periodType === 'week' ? 6 : 8;
  const consumedUsd = Math.round(quotaUsd * used) / 100;
  const bar = (q: number, pct: number) => ({
    maxTokens: maxTokens * 3.5,
    usedTokens: Math.round(maxTokens * 3.5 * (pct / 100)),
    percent: 100 - pct,
    usedPercent: pct,
    quotaUsd: q,
    consumedUsd: Math.round(q * pct) / 100,
    remainingUsd: Math.round(q * (100 - pct)) / 100,
  });
  return {
    id,
    planName,
    tagLabel,
    tier: 'PRO_5H',
    periodType,
    active: false,
    status: opts.expired ? 'EXPIRED' : 'ACTIVE',
    isExpired: Boolean(opts.expired),
    apiKey: opts.key,
    modality: 'text',
    creditsQuota: null,
    creditsUsed: 0,
    creditsRemaining: 0,
    perRequestCredits: 1,
    sliding5hQuota: {
      maxTokens,
      usedTokens,
      percent: 100 - used,
      usedPercent: used,
      quotaUsd,
      consumedUsd,
      remainingUsd: Math.round((quotaUsd - consumedUsd) * 100) / 100,
      resetCountdownSeconds: opts.countdown ?? 0,
    },
    weeklyQuota: periodType === 'day' ? undefined : bar(60, 30),
    monthlyQuota: periodType === 'month' ? bar(200, 32) : undefined,
    rollingQuotaPercent: 100 - used,
    usedTokensInWindow: usedTokens,
    maxTokensInWindow: maxTokens,
    resetCountdownSeconds: opts.countdown ?? 0,
    windowResetsAt: null,
    totalTodayRequests: 0,
    totalTodayTokens: usedTokens,
    expireTimeFormatted: opts.end ?? '2026/12/31 23:59',
    rawExpireTimeFormatted: opts.end ?? '2026/12/31 23:59',
    expireDaysLeft: opts.daysLeft ?? 30,
    accountEmail: '',
    teamName: 'Dedicated Workspace',
    supportedModels: [],
    nodeCount: 3,
  };
}

/** The sample plan sets of `setDemoScenario` (sample data, never shown as the account's own). */
export function samplePlans(scenario: DemoScenario): Plan[] {
  const month = samplePlan('demo_plan_month', 'PLUS 旗舰月卡 (示例)', 'PLUS 旗舰', 'month', { usedPercent: 25, countdown: 9_000, key: 'sk-demo-sample-month' });
  const week = samplePlan('demo_plan_week', 'PRO 攻坚周卡 (示例)', 'PRO 攻坚', 'week', { usedPercent: 60, countdown: 4_200, daysLeft: 5, key: 'sk-demo-sample-week' });
  const day = samplePlan('demo_plan_day', 'DAILY 极速天卡 (示例)', 'DAILY 极速', 'day', { usedPercent: 5, countdown: 16_000, daysLeft: 1, key: 'sk-demo-sample-day' });
  const expired = samplePlan('demo_plan_expired', 'PLUS 旗舰月卡 (已过期示例)', 'PLUS 旗舰', 'month', { expired: true, daysLeft: 0, end: '2026/01/01 00:00', key: 'sk-demo-sample-old' });
  let list: Plan[];
  switch (scenario) {
    case 'month': list = [month, week, day, expired]; break;
    case 'week': list = [week, day]; break;
    case 'day': list = [day]; break;
    case 'expired': list = [expired]; break;
    default: list = [];
  }
  return list.map((p, i) => ({ ...p, active: i === 0 }));
}
