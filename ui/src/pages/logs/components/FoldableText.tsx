import { foldText } from '../display';

/** A text that folds past 6 lines or 280 characters, with its unfold button. */
export function FoldableText({
  text,
  expanded,
  onToggle,
  className,
}: {
  text: string;
  expanded: boolean;
  onToggle: () => void;
  className?: string;
}) {
  const { foldable, short } = foldText(text);
  return (
    <div className={className}>
      <pre className="whitespace-pre-wrap break-all font-mono text-xs leading-5">{foldable && !expanded ? short : text}</pre>
      {foldable && (
        <button
          type="button"
          className="mt-1 text-xs font-medium text-accent hover:underline"
          title={expanded ? '收起日志全文' : '展开日志全文'}
          onClick={onToggle}
        >
          {expanded ? '收起' : '展开'}
        </button>
      )}
    </div>
  );
}
