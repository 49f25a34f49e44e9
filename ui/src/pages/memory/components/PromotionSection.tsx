import { LoaderCircle, Sparkles } from 'lucide-react';

import { Button } from '../../../components/ui';
import type { PromotionState } from '../hooks/usePromotion';
import { ItemCard } from './ItemCard';
import { ErrorText, Panel } from './Panel';

const spinner = <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />;

/** "提升候选": preview, apply, and a card per candidate with its explanation button. */
export function PromotionSection({
  promotion,
  enabled,
  searchOff,
}: {
  promotion: PromotionState;
  enabled: boolean;
  searchOff: boolean;
}) {
  let body;
  if (promotion.error !== null) {
    body = <ErrorText>{promotion.error}</ErrorText>;
  } else if (searchOff) {
    body = <p className="text-sm text-text-secondary">Memory Search 已关闭，预览候选和应用提升暂不可用。</p>;
  } else if (promotion.candidates.length === 0) {
    body = <p className="text-sm text-text-secondary">还没有提升候选，先点击“预览候选”。</p>;
  } else {
    body = (
      <ul aria-label="提升候选列表" className="grid grid-cols-1 gap-3 lg:grid-cols-2">
        {promotion.candidates.map((candidate, index) => (
          <ItemCard key={index} item={candidate} position={index + 1} kind="candidate">
            <Button variant="secondary" className="px-3 py-1 text-xs" disabled={!enabled || promotion.explanation.loading} onClick={() => void promotion.explain(candidate)}>
              候选解释
            </Button>
          </ItemCard>
        ))}
      </ul>
    );
  }
  const busy = promotion.previewing || promotion.applying;
  return (
    <Panel
      title="提升候选"
      description="先预览候选，再决定是否写入 `MEMORY.md`。这一块沿用当前项目的卡片式工作台风格，但先只做官方 CLI 工作流。"
      icon={<Sparkles className="h-5 w-5 text-accent" aria-hidden="true" />}
      actions={
        <>
          <Button variant="secondary" disabled={!enabled || busy} onClick={() => void promotion.promote(false)}>
            {promotion.previewing && spinner}
            预览候选
          </Button>
          <Button disabled={!enabled || busy} onClick={() => void promotion.promote(true)}>
            {promotion.applying && spinner}
            应用提升
          </Button>
        </>
      }
    >
      {body}
    </Panel>
  );
}
