import type { ReactNode } from 'react';

export interface KeyValueItem {
  readonly label: ReactNode;
  readonly value: ReactNode;
  readonly mono?: boolean;
}

export function KeyValueList({ items, columns = 1 }: { readonly items: readonly KeyValueItem[]; readonly columns?: 1 | 2 }) {
  if (items.length === 0) return null;
  return (
    <dl className={`kv-list kv-cols-${columns}`}>
      {items.map((item, i) => (
        <div key={i} className="kv-row">
          <dt>{item.label}</dt>
          <dd className={item.mono ? 'selectable mono' : 'selectable'}>{item.value}</dd>
        </div>
      ))}
    </dl>
  );
}
