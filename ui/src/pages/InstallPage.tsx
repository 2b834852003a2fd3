import { StepTitlePage } from './StepTitlePage';

export function InstallPage() {
  return <StepTitlePage titleKey="install:screen.title" />;
}
