import { useState, type MouseEvent, type ReactNode } from 'react';
import { useT } from '../i18n';
import { call } from '../lib/commands';
import { ExternalIcon } from './icons';

export interface ExternalLinkProps {
  readonly url: string;
  readonly children: ReactNode;
  /** A small button instead of inline link text. */
  readonly asButton?: boolean;
  readonly className?: string;
}

/** Opens a web address in the user's browser through the backend; the page itself never navigates. */
export function ExternalLink({ url, children, asButton = false, className }: ExternalLinkProps) {
  const t = useT();
  const [failed, setFailed] = useState(false);

  const open = (event: MouseEvent) => {
    event.preventDefault();
    setFailed(false);
    call('open_external', { url }).catch(() => setFailed(true));
  };

  const classes = [asButton ? 'btn btn-secondary btn-sm' : 'link', failed ? 'link-failed' : '', className]
    .filter(Boolean)
    .join(' ');
  return (
    <a href={url} className={classes} title={failed ? t('ui.openLinkFailed', { url }) : url} onClick={open} rel="noreferrer">
      {children}
      <ExternalIcon size={12} />
      <span className="visually-hidden">{t('ui.opensInBrowser')}</span>
    </a>
  );
}
