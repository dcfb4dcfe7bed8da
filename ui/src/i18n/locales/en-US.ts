// English dictionary
import type { Dictionary } from './zh-CN';

const enUS: Dictionary = {
  common: {
    confirm: 'OK',
    cancel: 'Cancel',
    close: 'Close',
    save: 'Save',
    delete: 'Delete',
    edit: 'Edit',
    loading: 'Loading...',
    success: 'Success',
    failed: 'Failed',
    retry: 'Retry',
    back: 'Back',
    next: 'Next',
    copy: 'Copy',
    copied: 'Copied',
    refresh: 'Refresh',
    search: 'Search',
    language: 'Language',
    zhCN: '简体中文',
    zhTW: '繁體中文',
    enUS: 'English',
  },
  cockpit: {
    header: {
      appName: '{brand} Cockpit',
      checkUpdate: 'Check for Updates',
      checking: 'Checking...',
      latestVersion: 'Up to date',
      gatewayPortTooltip: 'Local gateway port',
      walletLabel: 'Wallet:',
      walletTooltip: 'View wallet balance and transactions',
      rechargeBtn: 'Top Up',
      rechargeTooltip: 'Add funds to your wallet',
      loginRegister: 'Sign In / Register',
      logoutTooltip: 'Sign Out',
      minimize: 'Minimize',
      maximize: 'Maximize',
      close: 'Close (Minimize to Tray)',
      langSwitch: 'Language',
      switchLanguage: 'Switch Language',
      closeToTray: 'Minimized to tray, {brand} keeps running in the background',
      loginToEnjoyQuota: 'Sign in to enjoy your dedicated rolling quota',
      switchWindowStyle: 'Switch window button style',
      switchTheme: 'Switch Theme',
    },
    sidebar: {
      cockpit: 'Cockpit',
      plans: 'My Plans',
      shop: 'Buy Plans',
      transactions: 'Transactions',
      analytics: 'Usage Stats',
      notifications: 'Notifications',
      skills: 'Skills',
      settings: 'Settings & Local API',
      switchToDark: 'Switch to Dark Mode',
      switchToLight: 'Switch to Light Mode',
    },
    plans: {
      title: 'My Plans',
      subtitle: 'Manage your subscriptions, rolling quotas and dedicated keys',
      loginFirstTitle: 'Please Sign In to {brand}',
      loginFirstDesc: 'Sign in to see your plan quotas and connect local AI clients to the dedicated route in one click',
      loginBtn: 'Sign In Now',
    },
    statusBar: {
      running: 'Running',
      stopped: 'Stopped',
      diagnosticsTooltip: 'Check the local port and the cloud route health',
      diagnosticsBtn: 'Network Check',
      runningEndpoint: 'Gateway Running: {endpoint}',
      gatewayStopped: 'Gateway Stopped',
      gatewayRunning: 'Gateway Running',
      networkCheck: 'Network Check',
    },
    support: {
      floatingTitle: 'Support',
      floatingHoverTip: '24/7 technical support and official community',
    },
    notifications: {
      unreadCount: '{count} unread',
    },
    alerts: {
      trialGrantFailed: 'Failed to activate the trial plan: {error}',
      resetKeyFailed: 'Failed to reset API Key: {error}',
      enterCodePrompt: 'Please enter a redeem code',
      redeemBalanceSuccess: '🎉 Redeemed ${amount} USD credit! Current balance: ${balance}.',
      redeemPlanSuccess: '🎉 Code redeemed! Activated plan: [{plan}]!',
      codeInvalid: 'Code is invalid or already used. Please check and try again.',
      codeRechargeSuccess: '🎉 Credited ${amount}! Current balance: ${balance}. Switch to [Wallet Balance] to complete checkout.',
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

export default enUS;
