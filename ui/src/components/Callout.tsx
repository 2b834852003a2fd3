import type { HTMLAttributes, ReactNode } from 'react';
import { DangerIcon, InfoIcon, SuccessIcon, WarningIcon } from './icons';

export type CalloutVariant = 'info' | 'success' | 'warning' | 'danger';

const ICONS = { info: InfoIcon, success: SuccessIcon, warning: WarningIcon, danger: DangerIcon } as const;

export interface CalloutProps extends Omit<HTMLAttributes<HTMLDivElement>, 'title'> {
  readonly variant?: CalloutVariant;
  readonly title?: ReactNode;
  readonly actions?: ReactNode;
  readonly children?: ReactNode;
}

/** Warnings and dangers interrupt a screen reader; the others are read politely. */
export function Callout({ variant = 'info', title, actions, children, className, ...rest }: CalloutProps) {
  const Icon = ICONS[variant];
  const urgent = variant === 'warning' || variant === 'danger';
  return (
    <div
      role={urgent ? 'alert' : 'status'}
      className={['callout', `callout-${variant}`, className].filter(Boolean).join(' ')}
      {...rest}
    >
      <Icon className="callout-icon" size={18} />
      <div className="callout-content">
        {title && <div className="callout-title">{title}</div>}
        {children !== undefined && <div className="callout-body">{children}</div>}
        {actions && <div className="callout-actions">{actions}</div>}
      </div>
    </div>
  );
}
