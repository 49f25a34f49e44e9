// The generation view: the default generation model first, fallbacks after it.
import { Button } from '../../../components/ui';
import type { ModelChoice } from '../mediaForm';
import { Field, selectClass } from './Field';

export interface GenerationListProps {
  kind: string;
  list: string[];
  choices: ModelChoice[];
  /** The label of a configured value that is not among the choices. */
  labelOf: (value: string) => string;
  onChange: (next: string[]) => void;
}

export function GenerationList({ kind, list, choices, labelOf, onChange }: GenerationListProps) {
  const slots = list.length === 0 ? [''] : list;
  const move = (i: number, delta: number) => {
    const next = [...list];
    [next[i], next[i + delta]] = [next[i + delta], next[i]];
    onChange(next);
  };
  const add = () => {
    if (list.length === 0) return onChange(['', '']);
    const free = choices.find((c) => !list.includes(c.value));
    onChange([...list, free?.value ?? choices[0]?.value ?? '']);
  };
  return (
    <div className="space-y-3">
      <p className="text-sm text-text-secondary">第一顺位就是生成默认模型，后面的条目会按顺序作为 fallback 继续尝试。</p>
      {slots.map((value, i) => {
        const current = value !== '' && !choices.some((c) => c.value === value);
        const options = choices.filter((c) => c.value === value || !list.includes(c.value));
        return (
          <div key={i} className="rounded-xl border border-gray-200 p-4 space-y-2 dark:border-gray-700">
            <div className="flex items-center gap-2">
              <span className="font-medium">第 {i + 1} 顺位</span>
              {i === 0 ? <span className="rounded bg-gray-100 px-2 text-xs dark:bg-gray-700">默认</span> : null}
              <span className="flex-1" />
              <Button variant="secondary" disabled={list.length === 0 || i === 0} onClick={() => move(i, -1)}>
                上移
              </Button>
              <Button variant="secondary" disabled={list.length === 0 || i === slots.length - 1} onClick={() => move(i, 1)}>
                下移
              </Button>
              <Button variant="danger" disabled={list.length === 0} onClick={() => onChange(list.filter((_, j) => j !== i))}>
                删除
              </Button>
            </div>
            <Field label="模型" htmlFor={`${kind}-gen-${i}`}>
              <select
                id={`${kind}-gen-${i}`}
                className={selectClass}
                value={value}
                onChange={(e) => {
                  const next = [...slots];
                  next[i] = e.target.value;
                  onChange(next);
                }}
              >
                <option value="">请选择模型</option>
                {current ? <option value={value}>{labelOf(value)}（当前配置，不支持生成）</option> : null}
                {options.map((c) => (
                  <option key={c.value} value={c.value}>
                    {c.label}
                  </option>
                ))}
              </select>
            </Field>
          </div>
        );
      })}
      <Button variant="secondary" onClick={add}>
        添加生成顺位
      </Button>
    </div>
  );
}
