// 简体中文词典
const zhCN = {
  common: {
    confirm: '确定',
    cancel: '取消',
    close: '关闭',
    save: '保存',
    delete: '删除',
    edit: '编辑',
    loading: '加载中...',
    success: '成功',
    failed: '失败',
    retry: '重试',
    back: '返回',
    next: '下一步',
    copy: '复制',
    copied: '已复制',
    refresh: '刷新',
    search: '搜索',
    language: '语言',
    zhCN: '简体中文',
    zhTW: '繁體中文',
    enUS: 'English',
  },
  cockpit: {
    header: {
      appName: '{brand} 中控台',
      checkUpdate: '检查更新',
      checking: '检查中...',
      latestVersion: '已是最新版本',
      gatewayPortTooltip: '本地网关监听端口',
      walletLabel: '钱包:',
      walletTooltip: '查看钱包余额与资金流水',
      rechargeBtn: '充值',
      rechargeTooltip: '为钱包充值余额',
      loginRegister: '登录 / 注册',
      logoutTooltip: '退出登录',
      minimize: '最小化',
      maximize: '最大化',
      close: '关闭 (收起至托盘)',
      langSwitch: '语言',
      switchLanguage: '切换语言',
      closeToTray: '已收起至托盘，{brand} 将在后台持续守护',
      loginToEnjoyQuota: '登录后即可享受专属滑动配额',
      switchWindowStyle: '切换窗口按钮风格',
      switchTheme: '切换主题',
    },
    sidebar: {
      cockpit: '主控台',
      plans: '我的套餐',
      shop: '购买套餐',
      transactions: '资金流水',
      analytics: '消耗统计',
      notifications: '消息通知',
      skills: '技能扩展',
      settings: '设置与本地 API',
      switchToDark: '切换为深色模式',
      switchToLight: '切换为浅色模式',
    },
    plans: {
      title: '我的套餐',
      subtitle: '管理您的订阅套餐、滑动配额与专属密钥',
      loginFirstTitle: '请先登录 {brand} 客户端',
      loginFirstDesc: '登录后即可查看套餐配额，一键为本地 AI 客户端注入专线配置',
      loginBtn: '立即登录',
    },
    statusBar: {
      running: '运行中',
      stopped: '已停止',
      diagnosticsTooltip: '检测本地端口及云端专线连接健康度',
      diagnosticsBtn: '一键网络体检',
      runningEndpoint: '网关运行中: {endpoint}',
      gatewayStopped: '网关已停止',
      gatewayRunning: '网关运行中',
      networkCheck: '网络体检',
    },
    support: {
      floatingTitle: '联系客服',
      floatingHoverTip: '7x24h 在线技术支持与官方社群',
    },
    notifications: {
      unreadCount: '{count} 条未读',
    },
    alerts: {
      trialGrantFailed: '开通体验套餐失败: {error}',
      resetKeyFailed: '重置 API Key 失败: {error}',
      enterCodePrompt: '请输入卡密兑换码',
      redeemBalanceSuccess: '🎉 成功兑换 ${amount} 美金额度！当前余额: ${balance}。',
      redeemPlanSuccess: '🎉 成功核销兑换码，已为您开通【{plan}】！',
      codeInvalid: '卡密无效或已被使用，请核对后再试。',
      codeRechargeSuccess: '🎉 已充入 ${amount}！当前余额: ${balance}，请切换为【钱包余额】继续结算。',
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

/** The shape every language's dictionary follows. */
export type Dictionary = typeof zhCN;
export default zhCN;
