import type { ComponentType } from 'react';
import { statusLabel } from '../i18n';
import { useLanguage } from '../i18n';
import { DangerIcon, DownloadIcon, PendingIcon, SkipIcon, SuccessIcon, WarningIcon } from './icons';
import { Spinner } from './Spinner';

/** "todo": something the next step takes care of. */
export type BadgeStatus = 'pass' | 'warn' | 'fail' | 'todo' | 'skipped' | 'pending' | 'running';

const ICONS: Record<Exclude<BadgeStatus, 'running'>, ComponentType<{ size?: number }>> = {
  pass: SuccessIcon,
  warn: WarningIcon,
  fail: DangerIcon,
  todo: DownloadIcon,
  skipped: SkipIcon,
  pending: PendingIcon,
};

export function StatusBadge({ status, label }: { readonly status: BadgeStatus; readonly label?: string }) {
  useLanguage(); // re-render on a language change
  const text = label ?? statusLabel(status);
  const Icon = status === 'running' ? null : ICONS[status];
  return (
    <span className={`badge badge-${status}`}>
      {Icon ? <Icon size={14} /> : <Spinner size={12} label={text} />}
      {text}
    </span>
  );
}
