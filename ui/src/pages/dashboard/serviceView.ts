// What the dashboard shows for a status, a task and the system information.
import type { ButtonVariant } from '../../components/ui';
import type { AiKeyOverview } from '../../types/dashboard';
import type { ServiceActionTask } from '../../types/pages';

export type PrimaryAction = 'start' | 'stop';

export interface ServiceButtons {
  primaryLabel: string;
  primaryVariant: ButtonVariant;
  primaryAction: PrimaryAction;
  restartLabel: string;
  /** Both buttons are disabled and their icons spin while a task runs. */
  busy: boolean;
}

/** The primary and restart buttons for the effective task and whether the gateway runs. */
export function serviceButtons(task: ServiceActionTask, running: boolean): ServiceButtons {
  const busy = task !== null;
  switch (task) {
    case 'starting':
      return { primaryLabel: '启动中...', primaryVariant: 'primary', primaryAction: 'start', restartLabel: '重启', busy };
    case 'stopping':
      return { primaryLabel: '停止中...', primaryVariant: 'danger', primaryAction: 'stop', restartLabel: '重启', busy };
    case 'restarting':
      return { primaryLabel: '重启中...', primaryVariant: 'danger', primaryAction: 'stop', restartLabel: '重启中...', busy };
    default:
      return running
        ? { primaryLabel: '停止服务', primaryVariant: 'danger', primaryAction: 'stop', restartLabel: '重启', busy }
        : { primaryLabel: '启动服务', primaryVariant: 'primary', primaryAction: 'start', restartLabel: '重启', busy };
  }
}

/** Resident memory as a whole number of MB, or "--". */
export function memoryText(memoryMb: number | null | undefined): string {
  return typeof memoryMb === 'number' && Number.isFinite(memoryMb) ? `${Math.round(memoryMb)} MB` : '--';
}

/** The port, or "--". */
export function portText(port: number | null | undefined): string {
  return typeof port === 'number' ? String(port) : '--';
}

const OS_NAMES: Readonly<Record<string, string>> = { macos: 'macOS', windows: 'Windows', linux: 'Linux' };

/** The system name as users write it; an unknown name as it comes. */
export function osName(os: string): string {
  return OS_NAMES[os] ?? os;
}

/** True when some configured provider holds an API key. */
export function anyProviderHasKey(overview: AiKeyOverview | null | undefined): boolean {
  const providers = overview?.configured_providers;
  return Array.isArray(providers) && providers.some((provider) => provider?.has_api_key === true);
}
