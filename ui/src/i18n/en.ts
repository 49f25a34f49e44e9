import type zh from './zh';

const en: typeof zh = {
  header: {
    dashboard: { title: 'Overview', description: 'Service status, logs, and quick actions' },
    ai: { title: 'AI Model Config', description: 'Configure AI providers and models' },
    channels: { title: 'Message Channels', description: 'Configure Telegram, Discord, Feishu, etc.' },
    logs: { title: 'App Logs', description: 'View Manager application console logs' },
    settings: { title: 'Settings', description: 'Identity settings and advanced options' },
    testing: { title: 'Testing', description: 'System diagnostics and connection tests' },
    refresh: 'Refresh',
    openDashboard: 'Open Dashboard',
  },
};

export default en;
