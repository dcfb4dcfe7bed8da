// The built-in brand record. The page reads brandId, brandName and client.defaultGatewayUrl; the other
// fields serve the brand's other surfaces (window title, tray, web portal).
import { hostSettings } from '../api/settings';

export type LocaleCode = 'zh-CN' | 'zh-TW' | 'en-US';
export type PerLocale = Record<LocaleCode, string>;

const BRAND_NAME = 'Vornic AI';

export const brand = {
  brandId: 'vornic-ai',
  brandName: BRAND_NAME,
  companyName: 'Vornic AI Cloud',
  slogan: {
    'zh-CN': '极简高效的 AI 订阅中转加速中枢',
    'zh-TW': '極簡高效的 AI 訂閱轉發加速中樞',
    'en-US': 'Effortless & High-Performance AI Gateway',
  } as PerLocale,
  description: {
    'zh-CN': '一键为 Codex 与 Claude Code 接入高可用中转专线，5 小时滑动配额持续刷新，开箱即用。',
    'zh-TW': '一鍵為 Codex 與 Claude Code 串接高可用轉發專線，5 小時滑動額度持續刷新，開箱即用。',
    'en-US': 'One click connects Codex and Claude Code to a high-availability relay with a 5-hour sliding quota that keeps refreshing.',
  } as PerLocale,
  client: {
    appTitle: {
      'zh-CN': `${BRAND_NAME} 客户端`,
      'zh-TW': `${BRAND_NAME} 用戶端`,
      'en-US': `${BRAND_NAME} Client`,
    } as PerLocale,
    windowTitle: {
      'zh-CN': `${BRAND_NAME} - 极简 AI 编程加速器`,
      'zh-TW': `${BRAND_NAME} - 極簡 AI 編程加速器`,
      'en-US': `${BRAND_NAME} - Minimalist AI Coding Accelerator`,
    } as PerLocale,
    trayTooltip: {
      'zh-CN': `${BRAND_NAME} 加速守护中`,
      'zh-TW': `${BRAND_NAME} 加速守護中`,
      'en-US': `${BRAND_NAME} Running`,
    } as PerLocale,
    get defaultGatewayUrl(): string {
      return hostSettings().defaultGatewayUrl;
    },
    localProxyPort: 19810,
    theme: { primaryColor: '#7c3aed', accentColor: '#8b5cf6', borderRadius: '8px' },
    links: {
      helpCenter: 'https://vornic.ai/help',
      supportContact: 'https://vornic.ai/support',
      termsUrl: 'https://vornic.ai/terms',
      privacyUrl: 'https://vornic.ai/privacy',
    },
    features: {
      enableClaudeCode: true,
      enableCodex: true,
      enableCursor: true,
      enableNetworkDiagnostics: true,
    },
  },
  hub: {
    siteName: {
      'zh-CN': `${BRAND_NAME} 中转门户`,
      'zh-TW': `${BRAND_NAME} 轉發入口`,
      'en-US': `${BRAND_NAME} Portal`,
    } as PerLocale,
    logoText: 'Vornic AI',
    supportEmail: 'support@vornic.ai',
    rightsNotice: `© 2026 Vornic AI Cloud. All rights reserved.`,
    defaultCurrency: 'USD',
    payment: { enableWechat: false, enableAlipay: false, enableStripe: false, enableRedeem: true },
  },
} as const;

export const APP_VERSION = 'v1.0.26';
