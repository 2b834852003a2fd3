import { StepTitlePage } from './StepTitlePage';

export function DonePage() {
  return <StepTitlePage titleKey="done.title" />;
}
