import type { ReactNode } from 'react';
import { useT } from '../i18n';
import { clampFraction, formatPercent } from '../lib/format';

export interface ProgressBarProps {
  /** 0–1; null or absent for work of unknown length. */
  readonly value?: number | null;
  readonly label?: string;
  /** Shown on the right instead of the percentage. */
  readonly detail?: ReactNode;
}

export function ProgressBar({ value, label, detail }: ProgressBarProps) {
  const t = useT();
  const known = typeof value === 'number';
  const fraction = known ? clampFraction(value) : 0;
  return (
    <div className="progress">
      {(label || detail !== undefined || known) && (
        <div className="progress-text">
          <span>{label}</span>
          <span className="progress-detail">{detail ?? (known ? formatPercent(fraction) : null)}</span>
        </div>
      )}
      <div
        className={known ? 'progress-track' : 'progress-track indeterminate'}
        role="progressbar"
        aria-label={label ?? t('ui.progress')}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={known ? Math.round(fraction * 100) : undefined}
        aria-valuetext={known ? undefined : t('ui.indeterminate')}
        aria-busy={known ? undefined : true}
      >
        <div className="progress-fill" style={known ? { width: `${fraction * 100}%` } : undefined} />
      </div>
    </div>
  );
}
