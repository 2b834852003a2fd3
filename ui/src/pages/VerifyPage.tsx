import { StepTitlePage } from './StepTitlePage';

export function VerifyPage() {
  return <StepTitlePage titleKey="verify:title" />;
}
