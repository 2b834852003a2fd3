import { useMemo, useState, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { Button } from '../components/Button';
import { Callout } from '../components/Callout';
import { ExternalIcon } from '../components/icons';
import { useT } from '../i18n';
import { call } from '../lib/commands';
import type { DocSection } from '../lib/types';
import { classifyLink, keepAddress, localImageSource, type LinkTarget } from './rules';
import { markdownShapeProblem, type ShapeProblem } from './shape';

export interface DocumentViewProps {
  readonly markdown: string;
  /** The index the document's links are resolved against. */
  readonly sections: readonly DocSection[];
  readonly onStep: (step: string) => void;
  readonly onSection: (id: string) => void;
  /** Leads from a page that cannot be shown to the list of topics. */
  readonly onShowTopics: () => void;
}

const PLUGINS = [remarkGfm];

/**
 * Renders a help document. Documents may come from a web site, so raw HTML is dropped, every
 * link becomes a button that acts through the program (the page never navigates), and images
 * load only from our own origin. A document whose shape could overflow the renderer's stack or
 * hold the page for long never reaches the renderer: the reader gets a refusal and a way on.
 */
export function DocumentView({ markdown, sections, onStep, onSection, onShowTopics }: DocumentViewProps) {
  const problem = useMemo(() => markdownShapeProblem(markdown), [markdown]);
  const components = useMemo<Components>(
    () => ({
      a: ({ href, children }) => (
        <DocLink target={classifyLink(href, sections)} onStep={onStep} onSection={onSection}>
          {children}
        </DocLink>
      ),
      img: ({ src, alt }) => {
        const source = localImageSource(typeof src === 'string' ? src : null);
        return source ? (
          <img src={source} alt={alt ?? ''} loading="lazy" />
        ) : (
          <span className="doc-image-blocked">{alt}</span>
        );
      },
      // A wide code block scrolls sideways; Tab must reach it so that the keyboard can scroll it.
      pre: ({ children }) => (
        <pre className="doc-code selectable" tabIndex={0}>
          {children}
        </pre>
      ),
      table: ({ children }) => (
        <div className="doc-table">
          <table>{children}</table>
        </div>
      ),
    }),
    [sections, onStep, onSection],
  );
  if (problem) return <RefusedDocument problem={problem} onShowTopics={onShowTopics} />;
  return (
    <div className="doc-body selectable">
      <Markdown remarkPlugins={PLUGINS} skipHtml urlTransform={keepAddress} components={components}>
        {markdown}
      </Markdown>
    </div>
  );
}

function RefusedDocument({ problem, onShowTopics }: { readonly problem: ShapeProblem; readonly onShowTopics: () => void }) {
  const t = useT('help');
  return (
    <Callout
      variant="danger"
      className="doc-refused"
      data-problem={problem}
      title={t('refused.title')}
      actions={
        <Button size="sm" variant="secondary" onClick={onShowTopics}>
          {t('refused.showTopics')}
        </Button>
      }
    >
      {t(`refused.${problem}`)}
    </Callout>
  );
}

interface DocLinkProps {
  readonly target: LinkTarget;
  readonly children: ReactNode;
  readonly onStep: (step: string) => void;
  readonly onSection: (id: string) => void;
}

function DocLink({ target, children, onStep, onSection }: DocLinkProps) {
  const t = useT('help');
  const [failed, setFailed] = useState(false);
  switch (target.kind) {
    case 'step':
      return (
        <button
          type="button"
          className="link doc-link"
          title={t('links.toStep', { step: t(`common:steps.${target.step}`) })}
          onClick={() => onStep(target.step)}
        >
          {children} →
        </button>
      );
    case 'section':
      return (
        <button type="button" className="link doc-link" title={t('links.toTopic')} onClick={() => onSection(target.id)}>
          {children}
        </button>
      );
    case 'external':
      return (
        <button
          type="button"
          className={failed ? 'link doc-link link-failed' : 'link doc-link'}
          title={failed ? t('common:ui.openLinkFailed', { url: target.url }) : target.url}
          onClick={() => {
            setFailed(false);
            call('open_external', { url: target.url }).catch(() => setFailed(true));
          }}
        >
          {children}
          <ExternalIcon size={12} />
          <span className="visually-hidden">{t('common:ui.opensInBrowser')}</span>
        </button>
      );
    default:
      return (
        <span className="doc-link-unsupported" title={t('links.unsupported')}>
          {children}
        </span>
      );
  }
}
