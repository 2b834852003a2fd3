// A small help index in the shape the backend sends, for the drawer's tests.
import type { DocPage, DocSection, DocsIndex, DocSource } from '../lib/types';

const ROWS: [string, string | null, string, string][] = [
  ['overview', 'welcome', 'Welcome & overview', '欢迎与总览'],
  ['env-check', 'env_check', 'Environment check', '环境检查'],
  ['one-click', 'env_check', 'One-click actions explained', '一键操作说明'],
  ['install-node', 'install', 'Install Node.js', '安装 Node.js'],
  ['install-cli', 'install', 'Install Codex CLI / Claude Code', '安装 Codex CLI / Claude Code'],
  ['configure-cc-switch', 'configure', 'Configure the service gateway in CC Switch', '在 CC Switch 中配置服务网关'],
  ['verify', 'verify', 'Apply & verify', '生效与验证'],
  ['troubleshooting', 'diagnose', 'Troubleshooting A–G', '故障排查 A–G'],
  ['faq', null, 'FAQ', '常见问题'],
];

export function sectionsFor(lang: string): DocSection[] {
  return ROWS.map(([id, wizardStep, en, zh]) => ({
    id,
    title: lang === 'en' ? en : zh,
    path: `${id}.md`,
    lang,
    wizardStep,
    children: [],
  }));
}

export function indexFor(lang: string, source: DocSource = 'bundled'): DocsIndex {
  return { sections: sectionsFor(lang), fetchedAt: '2026-12-15T05:00:00Z', source };
}

export function pageFor(id: string, lang: string, markdown?: string, source: DocSource = 'bundled'): DocPage {
  const title = sectionsFor(lang).find((s) => s.id === id)?.title ?? id;
  return { id, title, lang, markdown: markdown ?? `# ${title}\n\nText of ${id}.`, source, fetchedAt: '2026-12-15T05:00:00Z' };
}
