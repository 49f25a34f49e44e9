import { AnimatePresence, motion } from 'framer-motion';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';

import { LoadingScreen } from './frame/LoadingScreen';
import { PageHeader } from './frame/PageHeader';
import { RadialGlow } from './frame/RadialGlow';
import { Sidebar } from './frame/Sidebar';
import { startLogBridge } from './frame/logBridge';
import { UpdateBanner } from './frame/UpdateBanner';
import { useClientUpdate } from './frame/useClientUpdate';
import { readViewMode } from './frame/viewMode';
import { WindowView } from './frame/WindowView';
import { readAgentsNavFlag, storeAgentsNavFlag } from './lib/agentsNavFlag';
import { invoke, isInsideApp, listen, type Unlisten } from './lib/bridge';
import { appLogger } from './lib/logger';
import { ThemeProvider } from './lib/theme';
import { AboutPage } from './pages/about/AboutPage';
import { AgentsPage } from './pages/agents/AgentsPage';
import { AiPage } from './pages/ai/AiPage';
import { ChannelsPage } from './pages/channels/ChannelsPage';
import { CronPage } from './pages/cron/CronPage';
import { DashboardPage } from './pages/dashboard/DashboardPage';
import { LogCentrePage } from './pages/logs/LogCentrePage';
import { MemoryPage } from './pages/memory/MemoryPage';
import { MultimodalPage } from './pages/multimodal/MultimodalPage';
import { SecurityPage } from './pages/security/SecurityPage';
import { SettingsPage } from './pages/settings/SettingsPage';
import { SkillsPage } from './pages/skills/SkillsPage';
import type { EnvironmentStatus, ServiceStatus } from './types/backend';
import {
  PAGE_IDS,
  type BeforeLeaveHook,
  type InstallingTask,
  type PageId,
  type ServiceActionTask,
  type UpdatingTask,
} from './types/pages';

export const STATUS_POLL_INTERVAL_MS = 3_000;

function sameServiceStatus(a: ServiceStatus | null, b: ServiceStatus | null): boolean {
  if (a === null || b === null) return a === b;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)] as (keyof ServiceStatus)[]);
  return [...keys].every((key) => a[key] === b[key]);
}

const PAGE_TRANSITION = { duration: 0.2 };

/** The root of the interface: the main layout, or one page alone in a window view. */
export default function App() {
  const viewMode = useMemo(() => readViewMode(), []);
  const mainView = viewMode === 'main';
  // The bridge object is injected before any script runs, so this never changes.
  const insideApp = useMemo(() => isInsideApp(), []);
  const live = mainView && insideApp;

  const [currentPage, setCurrentPage] = useState<PageId>('dashboard');
  const [showAgentsNav, setShowAgentsNav] = useState(() => readAgentsNavFlag());
  const [ready, setReady] = useState(!mainView);
  const [envStatus, setEnvStatus] = useState<EnvironmentStatus | null>(null);
  const [serviceStatus, setServiceStatus] = useState<ServiceStatus | null>(null);
  const [serviceActionTask, setServiceActionTask] = useState<ServiceActionTask>(null);
  const [updatingTask, setUpdatingTask] = useState<UpdatingTask>(null);
  const [installingTask, setInstallingTask] = useState<InstallingTask>(null);
  const [installStatusMessage, setInstallStatusMessage] = useState<string | null>(null);

  // Event handlers and awaited hooks must see the page and flag as they are now,
  // not as they were when the handler was made.
  const currentPageRef = useRef(currentPage);
  const showAgentsNavRef = useRef(showAgentsNav);
  const beforeLeaveRef = useRef<BeforeLeaveHook | null>(null);

  const update = useClientUpdate(live);

  const showPage = useCallback((page: PageId) => {
    currentPageRef.current = page;
    setCurrentPage(page);
  }, []);

  const navigateTo = useCallback(
    async (target: PageId) => {
      if (!PAGE_IDS.includes(target)) return;
      if (target === 'agents' && !showAgentsNavRef.current) return;
      if (target === currentPageRef.current) return;
      const hook = beforeLeaveRef.current;
      if (hook) {
        try {
          if ((await hook()) === false) return;
        } catch (error) {
          appLogger.error('页面切换前自动保存失败', error);
          return;
        }
      }
      appLogger.action('页面切换', { from: currentPageRef.current, to: target });
      showPage(target);
    },
    [showPage],
  );

  const registerBeforeLeave = useCallback((hook: BeforeLeaveHook | null) => {
    beforeLeaveRef.current = hook;
  }, []);

  const changeShowAgentsNav = useCallback((show: boolean) => {
    showAgentsNavRef.current = show;
    setShowAgentsNav(show);
    storeAgentsNavFlag(show);
  }, []);

  // The agents page cannot stay on screen once its entry is hidden.
  useLayoutEffect(() => {
    if (!showAgentsNav && currentPage === 'agents') showPage('settings');
  }, [showAgentsNav, currentPage, showPage]);

  const refreshServiceStatus = useCallback(async (): Promise<ServiceStatus | undefined> => {
    if (!isInsideApp()) return undefined;
    try {
      // Straight through the bridge: the poll would otherwise flood the log store.
      const status = await invoke<ServiceStatus>('get_service_status');
      // An unchanged answer keeps the held object: the poll then re-renders nothing.
      setServiceStatus((held) => (sameServiceStatus(held, status) ? held : status));
      return status;
    } catch {
      return undefined;
    }
  }, []);

  const checkEnvironment = useCallback(async () => {
    if (!isInsideApp()) {
      appLogger.warn('当前界面未运行在应用中，跳过环境检查');
      return;
    }
    appLogger.info('开始检查系统环境...');
    try {
      const status = await invoke<EnvironmentStatus>('check_environment');
      appLogger.info('环境检查完成', status);
      setEnvStatus(status);
    } catch (error) {
      appLogger.error('环境检查失败', error);
    }
  }, []);

  const completeSetup = useCallback(async () => {
    appLogger.info('安装向导完成');
    await checkEnvironment();
  }, [checkEnvironment]);

  useEffect(() => {
    appLogger.info('🦞 App 组件已挂载');
  }, []);

  useEffect(() => {
    if (!mainView) return;
    void checkEnvironment().finally(() => setReady(true));
  }, [mainView, checkEnvironment]);

  useEffect(() => {
    if (!live) return;
    void refreshServiceStatus();
    const timer = setInterval(() => void refreshServiceStatus(), STATUS_POLL_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [live, refreshServiceStatus]);

  useEffect(() => {
    if (!live) return;
    return startLogBridge();
  }, [live]);

  useEffect(() => {
    if (!live) return;
    let unmounted = false;
    let unlisten: Unlisten | null = null;
    listen<unknown>('menu:navigate', ({ payload }) => {
      if (payload === 'settings' || payload === 'about') void navigateTo(payload);
    }).then(
      (stop) => {
        if (unmounted) stop();
        else unlisten = stop;
      },
      () => {},
    );
    return () => {
      unmounted = true;
      unlisten?.();
    };
  }, [live, navigateTo]);

  useEffect(() => {
    if (!live) return;
    const suppress = (event: MouseEvent) => event.preventDefault();
    window.addEventListener('contextmenu', suppress);
    return () => window.removeEventListener('contextmenu', suppress);
  }, [live]);

  if (viewMode === 'settings-window') {
    return (
      <ThemeProvider>
        <WindowView>
          <SettingsPage />
        </WindowView>
      </ThemeProvider>
    );
  }
  if (viewMode === 'about-window') {
    return (
      <ThemeProvider>
        <WindowView>
          <AboutPage useInnerScroll={false} />
        </WindowView>
      </ThemeProvider>
    );
  }
  if (!ready) {
    return (
      <ThemeProvider>
        <LoadingScreen />
      </ThemeProvider>
    );
  }

  const renderPage = (page: PageId) => {
    switch (page) {
      case 'dashboard':
        return (
          <DashboardPage
            envStatus={envStatus}
            serviceStatus={serviceStatus}
            onSetupComplete={completeSetup}
            onRefreshEnvironment={checkEnvironment}
            onRefreshServiceStatus={refreshServiceStatus}
            onNavigateToPage={navigateTo}
            serviceActionTask={serviceActionTask}
            onServiceActionTaskChange={setServiceActionTask}
            updatingTask={updatingTask}
            onUpdatingTaskChange={setUpdatingTask}
            installingTask={installingTask}
            onInstallingTaskChange={setInstallingTask}
            installStatusMessage={installStatusMessage}
            onInstallStatusMessageChange={setInstallStatusMessage}
          />
        );
      case 'logs':
        return <LogCentrePage onNavigateToPage={navigateTo} />;
      case 'ai':
        return <AiPage registerBeforeLeave={registerBeforeLeave} />;
      case 'multimodal':
        return <MultimodalPage />;
      case 'agents':
        return <AgentsPage registerBeforeLeave={registerBeforeLeave} onShowAgentsNavChange={changeShowAgentsNav} />;
      case 'channels':
        return <ChannelsPage registerBeforeLeave={registerBeforeLeave} />;
      case 'skills':
        return <SkillsPage onOpenLogs={() => void navigateTo('logs')} registerBeforeLeave={registerBeforeLeave} />;
      case 'cron':
        return <CronPage onNavigateToPage={navigateTo} />;
      case 'memory':
        return <MemoryPage onNavigateToPage={navigateTo} />;
      case 'security':
        return <SecurityPage />;
      case 'settings':
        return (
          <SettingsPage
            onEnvironmentChange={checkEnvironment}
            showAgentsNav={showAgentsNav}
            onShowAgentsNavChange={changeShowAgentsNav}
          />
        );
      case 'about':
        return <AboutPage useInnerScroll={false} />;
    }
  };

  return (
    <ThemeProvider>
      <div className="relative flex h-screen w-screen flex-col overflow-hidden bg-app text-text-primary">
        {update.bannerCheck && (
          <UpdateBanner
            check={update.bannerCheck}
            downloading={update.downloading}
            message={update.downloadMessage}
            filePath={update.downloadedPath}
            onDownload={() => void update.download()}
            onDismiss={update.dismiss}
          />
        )}
        <div className="relative flex min-h-0 flex-1">
          <RadialGlow />
          <Sidebar
            currentPage={currentPage}
            onNavigate={navigateTo}
            serviceStatus={serviceStatus}
            showAgentsNav={showAgentsNav}
          />
          <div className="relative flex min-w-0 flex-1 flex-col">
            <PageHeader currentPage={currentPage} serviceStatus={serviceStatus} />
            <main className="min-h-0 flex-1 overflow-y-auto">
              <AnimatePresence mode="wait">
                <motion.div
                  key={currentPage}
                  className="min-h-full p-6"
                  initial={{ opacity: 0, x: 20 }}
                  animate={{ opacity: 1, x: 0 }}
                  exit={{ opacity: 0, x: -20 }}
                  transition={PAGE_TRANSITION}
                >
                  {renderPage(currentPage)}
                </motion.div>
              </AnimatePresence>
            </main>
          </div>
        </div>
      </div>
    </ThemeProvider>
  );
}
