import { Wrench } from 'lucide-react';
import { useCallback, useId, useRef, useState } from 'react';

import { ToolPicker, useCloseOnOutsidePress } from '../../../components/editing';
import type { AgentConfig } from '../../../types/agents';
import { TOOL_PROFILES, toggleTool, type ToolList } from '../agentForm';
import { CollapsibleCard, Field } from './Section';
import { selectClass } from '../../../components/ui';

export function ToolsCard({ agent, onChange }: { agent: AgentConfig; onChange: (agent: AgentConfig) => void }) {
  const profileId = useId();
  const [openList, setOpenList] = useState<ToolList | null>(null);
  const allowRef = useRef<HTMLDivElement>(null);
  const denyRef = useRef<HTMLDivElement>(null);
  const closeAllow = useCallback(() => setOpenList((open) => (open === 'toolsAllow' ? null : open)), []);
  const closeDeny = useCallback(() => setOpenList((open) => (open === 'toolsDeny' ? null : open)), []);
  useCloseOnOutsidePress(allowRef, openList === 'toolsAllow', closeAllow);
  useCloseOnOutsidePress(denyRef, openList === 'toolsDeny', closeDeny);

  const profile = TOOL_PROFILES.find((p) => p.value === (agent.toolsProfile ?? '')) ?? TOOL_PROFILES[0];
  const picker = (list: ToolList, title: string, ref: typeof allowRef) => (
    <ToolPicker
      title={title}
      selected={agent[list]}
      open={openList === list}
      onOpenChange={(open) => setOpenList(open ? list : null)}
      containerRef={ref}
      onToggle={(id) => onChange(toggleTool(agent, list, id))}
      onClear={() => onChange({ ...agent, [list]: [] })}
    />
  );

  return (
    <CollapsibleCard
      title="工具权限"
      description="控制当前代理可使用的工具 Profile，以及允许 / 禁止调用的具体工具名单。"
      icon={<Wrench className="h-5 w-5 text-accent" aria-hidden="true" />}
    >
      <Field label="工具 Profile" htmlFor={profileId} hint={profile.description}>
        <select
          id={profileId}
          className={selectClass}
          value={profile.value}
          onChange={(event) => onChange({ ...agent, toolsProfile: event.target.value === '' ? null : event.target.value })}
        >
          {TOOL_PROFILES.map((p) => (
            <option key={p.value} value={p.value}>
              {p.label}
            </option>
          ))}
        </select>
      </Field>
      <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
        {picker('toolsAllow', '允许的工具', allowRef)}
        {picker('toolsDeny', '禁止的工具', denyRef)}
      </div>
    </CollapsibleCard>
  );
}
