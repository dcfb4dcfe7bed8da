// 繁體中文（台灣）詞典
import type { Dictionary } from './zh-CN';

const zhTW: Dictionary = {
  common: {
    confirm: '確定',
    cancel: '取消',
    close: '關閉',
    save: '儲存',
    delete: '刪除',
    edit: '編輯',
    loading: '載入中...',
    success: '成功',
    failed: '失敗',
    retry: '重試',
    back: '返回',
    next: '下一步',
    copy: '複製',
    copied: '已複製',
    refresh: '重新整理',
    search: '搜尋',
    language: '語言',
    zhCN: '简体中文',
    zhTW: '繁體中文',
    enUS: 'English',
  },
  cockpit: {
    header: {
      appName: '{brand} 控制台',
      checkUpdate: '檢查更新',
      checking: '檢查中...',
      latestVersion: '已是最新版本',
      gatewayPortTooltip: '本機網關監聽埠號',
      walletLabel: '錢包:',
      walletTooltip: '查看錢包餘額與資金明細',
      rechargeBtn: '儲值',
      rechargeTooltip: '為錢包儲值',
      loginRegister: '登入 / 註冊',
      logoutTooltip: '登出',
      minimize: '最小化',
      maximize: '最大化',
      close: '關閉 (收起至系統匣)',
      langSwitch: '語言',
      switchLanguage: '切換語言',
      closeToTray: '已收起至系統匣，{brand} 將在背景持續守護',
      loginToEnjoyQuota: '登入後即可享有專屬滑動額度',
      switchWindowStyle: '切換視窗按鈕樣式',
      switchTheme: '切換佈景主題',
    },
    sidebar: {
      cockpit: '主控台',
      plans: '我的方案',
      shop: '購買方案',
      transactions: '資金明細',
      analytics: '用量統計',
      notifications: '訊息通知',
      skills: '技能擴充',
      settings: '設定與本機 API',
      switchToDark: '切換為深色模式',
      switchToLight: '切換為淺色模式',
    },
    plans: {
      title: '我的方案',
      subtitle: '管理您的訂閱方案、滑動額度與專屬金鑰',
      loginFirstTitle: '請先登入 {brand} 客戶端',
      loginFirstDesc: '登入後即可查看方案額度，一鍵為本機 AI 客戶端寫入專線設定',
      loginBtn: '立即登入',
    },
    statusBar: {
      running: '運行中',
      stopped: '已停止',
      diagnosticsTooltip: '檢測本機埠號及雲端專線連線品質',
      diagnosticsBtn: '一鍵網路健檢',
      runningEndpoint: '網關運行中: {endpoint}',
      gatewayStopped: '網關已停止',
      gatewayRunning: '網關運行中',
      networkCheck: '網路健檢',
    },
    support: {
      floatingTitle: '聯絡客服',
      floatingHoverTip: '全年無休線上技術支援與官方社群',
    },
    notifications: {
      unreadCount: '{count} 條未讀',
    },
    alerts: {
      trialGrantFailed: '開通體驗方案失敗: {error}',
      resetKeyFailed: '重設 API Key 失敗: {error}',
      enterCodePrompt: '請輸入卡密兌換碼',
      redeemBalanceSuccess: '🎉 成功兌換 ${amount} 美元額度！目前餘額: ${balance}。',
      redeemPlanSuccess: '🎉 成功核銷兌換碼，已為您開通【{plan}】！',
      codeInvalid: '卡密無效或已被使用，請核對後再試。',
      codeRechargeSuccess: '🎉 已儲值 ${amount}！目前餘額: ${balance}，請切換為【錢包餘額】繼續結帳。',
    },
    // ── sign-in, settings, frame: keys of this area go below ──
    // ·
    // ── launch modal, launch flows, Codex preview, image guide, diagnostics: keys go below ──
    // ·
    // ── plans view, plan modals, plan store, checkout, wallet: keys go below ──
    // ·
    // ── ledger, statistics, notices, heartbeat, update, support: keys go below ──
    // ·
    // ── local gateway: keys go below ──
    // ·
  },
};

export default zhTW;
