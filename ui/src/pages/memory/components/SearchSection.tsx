import { LoaderCircle, Search } from 'lucide-react';

import { Button, Input } from '../../../components/ui';
import type { MemorySearchState } from '../hooks/useMemorySearch';
import { ItemCard } from './ItemCard';
import { ErrorText, Panel } from './Panel';

/** "搜索记忆": the query field and the results. */
export function SearchSection({
  search,
  enabled,
  searchOff,
}: {
  search: MemorySearchState;
  /** Memory actions allowed (switch on, nothing to repair). */
  enabled: boolean;
  /** The switch is known to be off. */
  searchOff: boolean;
}) {
  let body;
  if (search.searching) {
    body = (
      <p className="flex items-center gap-2 text-sm text-text-secondary">
        <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
        正在搜索记忆...
      </p>
    );
  } else if (search.error !== null) {
    body = <ErrorText>{search.error}</ErrorText>;
  } else if (searchOff) {
    body = <p className="text-sm text-text-secondary">Memory Search 已关闭，打开页头右侧开关后才能搜索。</p>;
  } else if (!search.searched) {
    body = <p className="text-sm text-text-secondary">暂无搜索结果，先输入关键词尝试查询。</p>;
  } else if (search.results.length === 0) {
    body = <p className="text-sm text-text-secondary">没有找到相关记忆，建议换个关键词，或先重建索引后再试。</p>;
  } else {
    body = (
      <ul aria-label="搜索结果" className="space-y-2">
        {search.results.map((item, index) => (
          <ItemCard key={index} item={item} position={index + 1} kind="result" />
        ))}
      </ul>
    );
  }

  return (
    <Panel
      title="搜索记忆"
      description="快速查最近被索引的语义记忆条目。"
      icon={<Search className="h-5 w-5 text-accent" aria-hidden="true" />}
    >
      <form
        className="flex gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          if (enabled) void search.search();
        }}
      >
        <Input
          type="search"
          aria-label="搜索关键词"
          placeholder="例如：deployment / router vlan / 产品定位"
          value={search.query}
          onChange={(event) => search.setQuery(event.target.value)}
          disabled={!enabled}
        />
        <Button type="submit" className="shrink-0" disabled={!enabled || search.searching || search.query.trim() === ''}>
          {search.searching && <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />}
          搜索
        </Button>
      </form>
      {body}
    </Panel>
  );
}
