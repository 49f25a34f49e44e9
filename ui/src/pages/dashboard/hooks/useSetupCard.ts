import { useCallback, useEffect, useRef, useState } from 'react';

import { BackendApi, isInsideApp } from '../../../lib/api';
import { invoke } from '../../../lib/bridge';
import { errorText } from '../../../lib/errors';
import type { EnvironmentStatus, ServiceStatus } from '../../../types/backend';
import type { InstallingTask, UpdatingTask } from '../../../types/pages';
import type { InstallerResult, OpenClawUpdateCheck } from '../../../types/setup';
import {
  actionWord,
  failedUpdateCheck,
  memoryConfigIssue,
  NO_REPAIR_NEEDED_MESSAGE,
  NODE_PROCESSING_MESSAGE,
  OPENCLAW_INSTALLING_MESSAGE,
  RESTART_ADVICE,
  updatingMessage,
} from '../setupView';

export interface SetupCardInputs {
  envStatus: EnvironmentStatus | null;
  installingTask: InstallingTask;
  onInstallingTaskChange: (task: InstallingTask) => void;
  updatingTask: UpdatingTask;
  onUpdatingTaskChange: (task: UpdatingTask) => void;
  onInstallStatusMessageChange: (message: string | null) => void;
  onSetupComplete: () => void | Promise<void>;
  onRefreshEnvironment: () => void | Promise<void>;
  onRefreshSystemInfo: () => Promise<void>;
  onRefreshServiceStatus: () => Promise<ServiceStatus | undefined>;
}

export interface SetupCard {
  updateCheck: OpenClawUpdateCheck | null;
  checkingUpdate: boolean;
  configIssue: string | null;
  checkingConfig: boolean;
  repairing: boolean;
  runUpdateCheck: () => Promise<void>;
  runConfigCheck: () => Promise<void>;
  installNode: () => Promise<void>;
  installOpenclaw: () => Promise<void>;
  updateOpenclaw: () => Promise<void>;
  repairConfig: () => Promise<void>;
}

interface InstallerPlan {
  opening: string;
  call: () => Promise<InstallerResult>;
  /** The message of a success without one of its own. */
  success: string;
  /** The message of a failure without a cause, and the lead of a failed call. */
  failure: string;
  afterSuccess: (() => unknown)[];
  end: () => void;
}

// A refresh after an install reports its own failure; the steps after it still run.
async function settle(step: () => unknown): Promise<void> {
  try {
    await step();
  } catch {
    // Nothing to add: the refreshed display keeps what it showed.
  }
}

/** The setup card's checks and its install, update and repair flows. */
export function useSetupCard(inputs: SetupCardInputs): SetupCard {
  const [updateCheck, setUpdateCheck] = useState<OpenClawUpdateCheck | null>(null);
  const [checkingUpdate, setCheckingUpdate] = useState(false);
  const [configIssue, setConfigIssue] = useState<string | null>(null);
  const [checkingConfig, setCheckingConfig] = useState(false);
  const [repairing, setRepairing] = useState(false);
  const latest = useRef(inputs);
  latest.current = inputs;
  // The action word of an update is the one its button showed.
  const updateCheckRef = useRef(updateCheck);
  updateCheckRef.current = updateCheck;
  // Only the newest run of a check may write its result.
  const updateRun = useRef(0);
  const configRun = useRef(0);
  // Set at the click, before the frame's task reaches this render.
  const installing = useRef(false);
  const updating = useRef(false);
  const repairingRef = useRef(false);

  const installed = () => isInsideApp() && latest.current.envStatus?.openclaw_installed === true;

  const runUpdateCheck = useCallback(async () => {
    const run = ++updateRun.current;
    if (!installed()) {
      setUpdateCheck(null);
      setCheckingUpdate(false);
      return;
    }
    const installedVersion = latest.current.envStatus?.openclaw_version;
    setCheckingUpdate(true);
    let next: OpenClawUpdateCheck;
    try {
      next = (await BackendApi.checkOpenclawUpdate()) as OpenClawUpdateCheck;
    } catch (error) {
      next = failedUpdateCheck(installedVersion, errorText(error));
    }
    if (run !== updateRun.current) return;
    setUpdateCheck(next);
    setCheckingUpdate(false);
  }, []);

  const runConfigCheck = useCallback(async () => {
    const run = ++configRun.current;
    if (!installed()) {
      setConfigIssue(null);
      setCheckingConfig(false);
      return;
    }
    setCheckingConfig(true);
    let issue: string | null;
    try {
      issue = memoryConfigIssue(await BackendApi.getConfig());
    } catch {
      issue = null;
    }
    if (run !== configRun.current) return;
    setConfigIssue(issue);
    setCheckingConfig(false);
  }, []);

  const installedFlag = inputs.envStatus?.openclaw_installed === true;
  const installedVersion = inputs.envStatus?.openclaw_version ?? null;
  useEffect(() => {
    void runUpdateCheck();
    void runConfigCheck();
  }, [installedFlag, installedVersion, runUpdateCheck, runConfigCheck]);

  const say = (message: string) => latest.current.onInstallStatusMessageChange(message);

  // One install or update: the opening message, the call, its outcome, the refreshes after a
  // success; the task is cleared whatever happens.
  const runInstaller = async (plan: InstallerPlan) => {
    say(plan.opening);
    try {
      const result = await plan.call();
      if (result?.success) {
        say(result.message || plan.success);
        for (const step of plan.afterSuccess) await settle(step);
      } else {
        say(result?.error || result?.message || plan.failure);
      }
    } catch (error) {
      say(`${plan.failure}: ${errorText(error)}`);
    } finally {
      plan.end();
    }
  };

  const io = () => latest.current;
  const environment = () => io().onRefreshEnvironment();
  const setupComplete = () => io().onSetupComplete();
  const serviceStatus = () => io().onRefreshServiceStatus();
  const systemInfo = () => io().onRefreshSystemInfo();

  // Both installs share the frame's installing task: one at a time.
  const install = async (task: 'nodejs' | 'openclaw', plan: Omit<InstallerPlan, 'end'>) => {
    if (!isInsideApp() || installing.current || io().installingTask !== null) return;
    installing.current = true;
    io().onInstallingTaskChange(task);
    await runInstaller({
      ...plan,
      end: () => {
        io().onInstallingTaskChange(null);
        installing.current = false;
      },
    });
  };

  const installNode = useCallback(
    () =>
      install('nodejs', {
        opening: NODE_PROCESSING_MESSAGE,
        call: () => invoke<InstallerResult>('install_nodejs'),
        success: 'Node.js Runtime 已就绪',
        failure: 'Node.js Runtime 处理失败',
        afterSuccess: [environment, setupComplete, serviceStatus, systemInfo],
      }),
    [],
  );

  const installOpenclaw = useCallback(
    () =>
      install('openclaw', {
        opening: OPENCLAW_INSTALLING_MESSAGE,
        call: () => invoke<InstallerResult>('install_openclaw'),
        success: 'OpenClaw 安装成功',
        failure: 'OpenClaw 安装失败',
        afterSuccess: [
          environment,
          serviceStatus,
          setupComplete,
          serviceStatus,
          systemInfo,
          runUpdateCheck,
          runConfigCheck,
        ],
      }),
    [],
  );

  const updateOpenclaw = useCallback(async () => {
    if (!isInsideApp() || updating.current || installing.current) return;
    if (io().installingTask !== null || io().updatingTask !== null) return;
    updating.current = true;
    const word = actionWord(updateCheckRef.current?.action_kind);
    io().onUpdatingTaskChange('openclaw');
    await runInstaller({
      opening: updatingMessage(word),
      call: async () => (await BackendApi.updateOpenclaw()) as InstallerResult,
      success: `OpenClaw Core ${word}成功`,
      failure: `OpenClaw Core ${word}失败`,
      afterSuccess: [environment, setupComplete, serviceStatus, systemInfo, runUpdateCheck, runConfigCheck],
      end: () => {
        io().onUpdatingTaskChange(null);
        updating.current = false;
      },
    });
  }, []);

  const repairConfig = useCallback(async () => {
    if (!isInsideApp() || repairingRef.current) return;
    repairingRef.current = true;
    setRepairing(true);
    try {
      if (memoryConfigIssue(await BackendApi.getConfig()) === null) {
        configRun.current += 1;
        setConfigIssue(null);
        setCheckingConfig(false);
        say(NO_REPAIR_NEEDED_MESSAGE);
        return;
      }
      const answer = await BackendApi.repairMemoryPluginConfig();
      say(`${String(answer)}${RESTART_ADVICE}`);
      for (const step of [environment, serviceStatus, systemInfo, runUpdateCheck, runConfigCheck]) {
        await settle(step);
      }
    } catch (error) {
      say(`修复 OpenClaw 配置失败: ${errorText(error)}`);
    } finally {
      repairingRef.current = false;
      setRepairing(false);
    }
  }, []);

  return {
    updateCheck,
    checkingUpdate,
    configIssue,
    checkingConfig,
    repairing,
    runUpdateCheck,
    runConfigCheck,
    installNode,
    installOpenclaw,
    updateOpenclaw,
    repairConfig,
  };
}
