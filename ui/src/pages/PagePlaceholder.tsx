import { usePageHeader } from '../i18n/pageHeaders';
import type { PageId } from '../types/pages';

/** A page whose content is not built yet: its header texts only. */
export function PagePlaceholder({ page }: { page: PageId }) {
  const { title, description } = usePageHeader(page);
  return (
    <section
      aria-label={title}
      data-page={page}
      className="rounded-2xl border border-border-secondary bg-card px-6 py-5 shadow-card"
    >
      <h2 className="text-lg font-semibold text-text-primary">{title}</h2>
      <p className="mt-1 text-sm text-text-secondary">{description}</p>
    </section>
  );
}
