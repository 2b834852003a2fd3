import { StepTitlePage } from './StepTitlePage';

export function EnvCheckPage() {
  return <StepTitlePage titleKey="checks:screen.title" />;
}
