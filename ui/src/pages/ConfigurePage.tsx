import { StepTitlePage } from './StepTitlePage';

export function ConfigurePage() {
  return <StepTitlePage titleKey="guide:title" />;
}
