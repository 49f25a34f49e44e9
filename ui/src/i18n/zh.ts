const zh = {
  header: {
    dashboard: { title: '概览', description: '服务状态、日志与快捷操作' },
    ai: { title: 'AI 模型配置', description: '配置 AI 提供商和模型' },
    channels: { title: '消息渠道', description: '配置 Telegram、Discord、飞书等' },
    logs: { title: '应用日志', description: '查看 Manager 应用的控制台日志' },
    settings: { title: '设置', description: '身份配置与高级选项' },
    testing: { title: '测试诊断', description: '系统诊断与连接测试' },
    refresh: '刷新',
    openDashboard: '打开 Dashboard',
  },
};

export default zh;
