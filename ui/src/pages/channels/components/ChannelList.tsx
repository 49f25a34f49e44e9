import { ChevronRight, Radio } from 'lucide-react';

import { cn } from '../../../lib/cn';
import type { ChannelConfig } from '../../../types/channels';
import { isChannelConfigured } from '../channelForm';
import { CHANNEL_SCHEMAS, channelName } from '../schema';

export interface ChannelListProps {
  channels: ChannelConfig[];
  selected: string | null;
  onSelect: (id: string) => void;
}

/** The left pane: one button per channel in page order. */
export function ChannelList({ channels, selected, onSelect }: ChannelListProps) {
  return (
    <aside className="sticky top-0 flex w-52 shrink-0 flex-col gap-2 self-start lg:w-64" aria-label="渠道列表">
      <div className="px-1">
        <div className="text-xs font-semibold tracking-widest text-text-tertiary">CHANNELS</div>
        <div className="mt-1 text-xs text-text-secondary">按 OpenClaw 配置结构管理渠道</div>
      </div>
      {channels.map((record) => {
        const Icon = CHANNEL_SCHEMAS[record.channel_type]?.icon ?? Radio;
        const active = record.id === selected;
        return (
          <button
            key={record.id}
            type="button"
            data-channel-id={record.id}
            aria-pressed={active}
            onClick={() => onSelect(record.id)}
            className={cn(
              'flex items-center gap-3 rounded-xl border px-3 py-2.5 text-left transition-colors',
              active
                ? 'border-gray-900 bg-gray-900 text-white dark:border-gray-100 dark:bg-gray-100 dark:text-gray-900'
                : 'border-border-secondary bg-card text-text-primary hover:bg-card-hover',
            )}
          >
            <Icon className="h-5 w-5 shrink-0" aria-hidden="true" />
            <span className="flex min-w-0 flex-1 flex-col">
              <span className="truncate text-sm font-medium">{channelName(record.channel_type)}</span>
              <span className={cn('text-xs', active ? 'text-gray-300 dark:text-gray-600' : 'text-text-secondary')}>
                {isChannelConfigured(record) ? '已配置' : '未配置'}
              </span>
            </span>
            <ChevronRight className="h-4 w-4 shrink-0 opacity-60" aria-hidden="true" />
          </button>
        );
      })}
    </aside>
  );
}
