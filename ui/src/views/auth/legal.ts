// The agreement and privacy texts of the terms overlay, per language. Brand and company are filled in.
import type { LocaleCode } from '../../i18n';

export interface LegalSection {
  heading: string;
  body: string;
}

export interface LegalText {
  title: string;
  intro: string;
  sections: LegalSection[];
}

export const LEGAL_TITLE_SUFFIX: Record<LocaleCode, { terms: string; privacy: string; close: string; web: string }> = {
  'zh-CN': { terms: ' 用户服务协议', privacy: ' 隐私政策', close: '已阅读并返回', web: '网页' },
  'zh-TW': { terms: ' 用戶服務協議', privacy: ' 隱私政策', close: '已閱讀並返回', web: '網頁' },
  'en-US': { terms: ' Terms of Service', privacy: ' Privacy Policy', close: 'Close & Return', web: 'Web' },
};

type Builder = (brand: string, company: string) => { terms: Omit<LegalText, 'title'>; privacy: Omit<LegalText, 'title'> };

const TEXTS: Record<LocaleCode, Builder> = {
  'zh-CN': (b, c) => ({
    terms: {
      intro: `欢迎使用 ${b}。本协议是您与 ${c}（下称“我们”）之间就使用 ${b} 客户端及相关服务所订立的协议。注册或登录即表示您已阅读并同意本协议全部条款。`,
      sections: [
        { heading: '一、服务内容与 5 小时配额', body: `${b} 为您提供 AI 接口中转与客户端一键配置服务。每个套餐按 5 小时滑动窗口计算用量，窗口内额度用尽后将在窗口滚动时自动恢复；周额度与月额度按套餐说明执行。` },
        { heading: '二、账户与密钥', body: '您应妥善保管账户密码与套餐 API Key，不得转让、出借或公开。因您保管不善造成的损失由您自行承担；如发现密钥泄露，请立即在客户端中重置。' },
        { heading: '三、合理使用', body: '您不得利用本服务从事违法违规活动，不得进行恶意请求、攻击、逆向或转售服务。我们有权对异常使用采取限流、暂停或终止服务等措施。' },
        { heading: '四、虚拟商品与责任限制', body: '套餐、兑换码与钱包余额属于虚拟商品，一经开通或兑换不支持退款（法律另有规定的除外）。因不可抗力或上游服务异常导致的中断，我们将尽力恢复，但不承担间接损失。' },
      ],
    },
    privacy: {
      intro: `${c} 重视您的隐私。本政策说明 ${b} 如何收集、使用与保护您的信息。`,
      sections: [
        { heading: '一、我们收集的信息', body: '注册邮箱、加密后的登录凭据、套餐与订单记录、接口调用的用量统计（不含对话内容）以及客户端版本信息。' },
        { heading: '二、传输加密', body: '客户端与云端之间的全部通信均采用 HTTPS/TLS 加密传输，登录状态以令牌方式鉴权。' },
        { heading: '三、不出售数据', body: '我们不会出售、出租或以其他方式向第三方提供您的个人信息，法律法规要求的情形除外。' },
        { heading: '四、您的权利', body: '您可以随时查询、更正您的账户信息，或通过客服申请注销账户；我们将在 7 个工作日内完成数据删除。' },
      ],
    },
  }),
  'zh-TW': (b, c) => ({
    terms: {
      intro: `歡迎使用 ${b}。本協議是您與 ${c}（下稱「我們」）之間就使用 ${b} 用戶端及相關服務所訂立的協議。註冊或登入即表示您已閱讀並同意本協議全部條款。`,
      sections: [
        { heading: '一、服務內容與 5 小時額度', body: `${b} 為您提供 AI 介面轉發與用戶端一鍵設定服務。每個方案按 5 小時滑動視窗計算用量，視窗內額度用盡後會在視窗滾動時自動恢復；週額度與月額度依方案說明執行。` },
        { heading: '二、帳戶與金鑰', body: '您應妥善保管帳戶密碼與方案 API Key，不得轉讓、出借或公開。因保管不當造成的損失由您自行承擔；如發現金鑰外洩，請立即在用戶端中重設。' },
        { heading: '三、合理使用', body: '您不得利用本服務從事違法活動，不得惡意請求、攻擊、逆向工程或轉售服務。我們有權對異常使用採取限流、暫停或終止服務等措施。' },
        { heading: '四、虛擬商品與責任限制', body: '方案、兌換碼與錢包餘額屬於虛擬商品，一經開通或兌換恕不退款（法律另有規定者除外）。因不可抗力或上游服務異常造成的中斷，我們將盡力恢復，但不承擔間接損失。' },
      ],
    },
    privacy: {
      intro: `${c} 重視您的隱私。本政策說明 ${b} 如何蒐集、使用與保護您的資料。`,
      sections: [
        { heading: '一、我們蒐集的資料', body: '註冊電子郵件、加密後的登入憑證、方案與訂單紀錄、介面呼叫的用量統計（不含對話內容）以及用戶端版本資訊。' },
        { heading: '二、傳輸加密', body: '用戶端與雲端之間的所有通訊皆採用 HTTPS/TLS 加密傳輸，登入狀態以權杖方式驗證。' },
        { heading: '三、不販售資料', body: '我們不會販售、出租或以其他方式向第三方提供您的個人資料，法律規定的情形除外。' },
        { heading: '四、您的權利', body: '您可隨時查詢、更正帳戶資料，或透過客服申請註銷帳戶；我們將於 7 個工作天內完成資料刪除。' },
      ],
    },
  }),
  'en-US': (b, c) => ({
    terms: {
      intro: `Welcome to ${b}. These terms are an agreement between you and ${c} ("we") about the ${b} client and its services. By registering or signing in you accept all of them.`,
      sections: [
        { heading: '1. The service and the 5-hour quota', body: `${b} relays AI API requests and configures your local AI clients in one click. Each plan meters use over a sliding 5-hour window; a used-up window recovers as it rolls on. Weekly and monthly quotas apply as the plan describes.` },
        { heading: '2. Account and keys', body: 'Keep your password and your plan API keys to yourself; do not transfer, lend or publish them. If a key leaks, reset it in the client at once.' },
        { heading: '3. Acceptable use', body: 'Do not use the service for unlawful purposes, abusive traffic, attacks, reverse engineering or resale. We may throttle, suspend or end service for abnormal use.' },
        { heading: '4. Virtual goods and liability', body: 'Plans, redeem codes and wallet balances are virtual goods and are not refundable once activated, except where the law says otherwise. We work to restore service after outages beyond our control but are not liable for indirect losses.' },
      ],
    },
    privacy: {
      intro: `${c} respects your privacy. This policy explains how ${b} collects, uses and protects your information.`,
      sections: [
        { heading: '1. What we collect', body: 'Your e-mail address, hashed sign-in credentials, plan and order records, usage figures of API calls (never their content) and the client version.' },
        { heading: '2. Encryption in transit', body: 'All traffic between the client and the cloud is encrypted with HTTPS/TLS; sign-in state is kept as a bearer token.' },
        { heading: '3. We do not sell data', body: 'We never sell, rent or otherwise hand your personal information to third parties, except where the law requires it.' },
        { heading: '4. Your rights', body: 'You may view and correct your account data at any time, or ask support to close your account; we delete your data within 7 working days.' },
      ],
    },
  }),
};

export function legalText(locale: LocaleCode, doc: 'terms' | 'privacy', brand: string, company: string): LegalText {
  const built = TEXTS[locale](brand, company)[doc];
  return { title: brand + LEGAL_TITLE_SUFFIX[locale][doc], ...built };
}

/** The address of the full text when the portal names none. */
export function fallbackLegalUrl(brand: string, doc: 'terms' | 'privacy'): string {
  const slug = brand.toLowerCase().replace(/[^a-z0-9]+/g, '') || 'vornicai';
  return `https://www.${slug}.com/${doc}`;
}
